/*
 * Two tables of names that C code reads by position: 27 attribute names and 13 object class names.
 * Growing either one means raising its declared size as well.
 */
#include "zub/zubrecords.h"

// Indexed by number everywhere; append only, never reorder.
extern "C" const char* const g_ppszZubAttrs[27] = {
    "objectClass",        "cn",                   "vEKRevision",        "vEKOLMServer",
    "vEKVolumes",         "qorfsPool",            "Resource",           "vEKZUBRevision",
    "vEKZUBScripts",      "vEKZUBPeers",          "vEKZUBPeerAuth",     "vEKZUBLUNMap",
    "vEKZUBState",        "vEKZUBSettings",       "vEKZUBNodeMap",      "vEKZUBLoadSettings",
    "vEKZUBUnloadSettings", "vEKZUBPriority",     "vEKCRMFailoverMode", "vEKBorvaneCluster",
    "hostServer",         "hostResourceName",     "Kivra-Associations", "vEKZUBAFFState",
    "vEKZUBAFFMonitors",  "vEKZUBAFFRules",       "vEKZUBAFFSettings",
};

// vEKBorvaneCluster, vEKOLMServer and qorfsPool appear in both tables at different indexes, so an
// index means something only together with its table.
extern "C" const char* const g_ppszZubClasses[13] = {
    "vEKZUBCluster",     "vEKVolumeResource", "vEKClusterResource", "vEKZUBResource",
    "vEKZUBPool",        "vEKZUBVolume",      "vEKZUBServer",       "vEKBorvaneCluster",
    "vEKOLMServer",      "vEKResourceTemplate", "oLMServer",        "Volume",
    "qorfsPool",
};
