// The handler of "ZUB_Config.cmd": the configuration verbs.
#include "config_verbs.h"
#include "zub/zubvfs.h"

namespace {
using namespace ZubVfs;

// Verb names and their functions for the zubConfig group. A null row ends the table.
const XVERB g_xConfigVerbs[] = {
    {"getClusterInfo", GetClusterInfoVerb},
    {"setClusterInfo", SetClusterInfoVerb},
    {"setCredentials", SetCredentialsVerb},
    {"getResourceInfo", GetResourceInfoVerb},
    {"setResourceInfo", SetResourceInfoVerb},
    {"getPeerData", GetPeerDataVerb},
    {"listClusterResources", ListClusterResourcesVerb},
    {nullptr, nullptr},
};

const XVERB g_xReportVerbs[] = {
    {"getClusterReport", GetClusterReportVerb},
    {nullptr, nullptr},
};

// Maps each group name to its verb table, so one command file serves both groups. A null row ends
// the table.
const XVERBGROUP g_xConfigGroups[] = {
    {"zubConfig", g_xConfigVerbs},
    {"clusterReport", g_xReportVerbs},
    {nullptr, nullptr},
};
}  // namespace

// The parameter and offset are ignored; only the written data reaches RunVerbHandler.
extern "C" int ZUBVFS_ConfigHandler(int, const char*, int dataLength, const char* data, char, AfsResult* result) {
  return RunVerbHandler(result, dataLength, data, g_xConfigGroups);
}
