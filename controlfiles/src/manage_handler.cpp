// The handler of "ZUB_Manage.cmd": the management verbs.
#include "manage_verbs.h"
#include "zub/zubvfs.h"

namespace {
using namespace ZubVfs;

// Maps each request element name to its verb; the null pair ends the table.
const XVERB g_xManageVerbs[] = {
    {"migrate", MigrateVerb},
    {"refresh", RefreshVerb},
    {"remoteRequest", RemoteRequestVerb},
    {"getConnections", GetConnectionsVerb},
    {"getClusterConnections", GetClusterConnectionsVerb},
    {"getConnectionSummary", GetConnectionSummaryVerb},
    {"resetResources", ResetResourcesVerb},
    {"clearConnections", ClearConnectionsVerb},
    {"getClusterStatus", GetClusterStatusVerb},
    {"getResourceStatus", GetResourceStatusVerb},
    {nullptr, nullptr},
};

// The single group these verbs answer under; the null pair ends the list.
const XVERBGROUP g_xManageGroups[] = {
    {"zubManage", g_xManageVerbs},
    {nullptr, nullptr},
};
}  // namespace

// Only the data and its length are used; the other arguments are ignored.
extern "C" int ZUBVFS_ManageHandler(int, const char*, int dataLength, const char* data, char, AfsResult* result) {
  return RunVerbHandler(result, dataLength, data, g_xManageGroups);
}
