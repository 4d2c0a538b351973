/*
 * Maps the served CIM class and method names to ids by case-insensitive linear search over fixed
 * tables. It also maps a single class id back to its name and an association id to its two
 * reference roles. Daemon status codes are converted to CMPI return codes, with a log line for
 * each non-zero code. The tables are read-only and scanned front to back, so the first matching
 * entry wins.
 */
#include "providercommon.h"

#include <strings.h>

#include "zub/zuberror.h"
#include "zub/zublog.h"
#include "zub/zubtrace.h"

const char kZubPrvCreationClassName[] = "CreationClassName";
const char kZubPrvName[] = "Name";
const char kZubPrvInstanceID[] = "InstanceID";

namespace {

// One name-to-id pair; Lookup serves both kClasses and kMethods through it.
struct XCLASS {
  const char* name;
  uint32_t id;
};

// Each id here is a single bit of the class id enum, so ZubPrvClassName finds a name only for a
// one-bit id. A combined mask such as ZUBPRV_ALL_CLASSES matches no entry and gives nullptr.
const XCLASS kClasses[] = {
    {"Tarvex_FarwatchCluster", ZUBPRV_CLUSTER},
    {"Tarvex_FarwatchClusterResource", ZUBPRV_RESOURCE},
    {"Tarvex_FarwatchClusterPeer", ZUBPRV_PEER},
    {"Tarvex_FarwatchClusterResourceStatus", ZUBPRV_RESOURCE_STATUS},
    {"Tarvex_FarwatchClusterXform", ZUBPRV_XFORM},
    {"Tarvex_FarwatchClusterResourcePreferredPeer", ZUBPRV_PREFERRED_PEER},
    {"Tarvex_Cluster", ZUBPRV_VEK_CLUSTER},
    {"Tarvex_ClusterResource", ZUBPRV_VEK_RESOURCE},
    {"Tarvex_FarwatchClusterProgenitorAssn", ZUBPRV_CLUSTER_PROGENITOR_ASSN},
    {"Tarvex_FarwatchClusterResourceProgenitorAssn", ZUBPRV_RESOURCE_PROGENITOR_ASSN},
    {"Tarvex_FarwatchClusterResourceAssn", ZUBPRV_CLUSTER_RESOURCE_ASSN},
    {"Tarvex_FarwatchClusterPeerAssn", ZUBPRV_PEER_ASSN},
    {"Tarvex_FarwatchClusterXformAssn", ZUBPRV_CLUSTER_XFORM_ASSN},
    {"Tarvex_FarwatchClusterResourceStatusAssn", ZUBPRV_RESOURCE_STATUS_ASSN},
    {"Tarvex_FarwatchClusterResourcePreferredPeerAssn", ZUBPRV_RESOURCE_PREFERRED_PEER_ASSN},
    {"Tarvex_FarwatchClusterResourceXformAssn", ZUBPRV_RESOURCE_XFORM_ASSN},
};

const XCLASS kMethods[] = {
    {"zubReceiveHealthTable", ZUBPRV_METHOD_RECEIVE_HEALTH_TABLE},
    {"zubReportClusterHealth", ZUBPRV_METHOD_REPORT_CLUSTER_HEALTH},
    {"zubOffline", ZUBPRV_METHOD_OFFLINE},
    {"zubOnline", ZUBPRV_METHOD_ONLINE},
    {"zubPostMigrateCleanup", ZUBPRV_METHOD_POST_MIGRATE_CLEANUP},
};

struct XASSNROLES {
  uint32_t id;
  XZUBPRVROLES roles;
};

// Only the eight association ids have entries, so ZubPrvRoles gives nullptr for every plain class
// id.
const XASSNROLES kRoles[] = {
    {ZUBPRV_CLUSTER_PROGENITOR_ASSN, {"Antecedent", "Dependent"}},
    {ZUBPRV_RESOURCE_PROGENITOR_ASSN, {"Antecedent", "Dependent"}},
    {ZUBPRV_CLUSTER_RESOURCE_ASSN, {"GroupComponent", "PartComponent"}},
    {ZUBPRV_PEER_ASSN, {"GroupComponent", "PartComponent"}},
    {ZUBPRV_CLUSTER_XFORM_ASSN, {"ManagedElement", "SettingData"}},
    {ZUBPRV_RESOURCE_STATUS_ASSN, {"GroupComponent", "PartComponent"}},
    {ZUBPRV_RESOURCE_PREFERRED_PEER_ASSN, {"ManagedElement", "SettingData"}},
    {ZUBPRV_RESOURCE_XFORM_ASSN, {"ManagedElement", "SettingData"}},
};

// strcasecmp makes "tarvex_cluster" find ZUBPRV_VEK_CLUSTER. 0 means not found, and no entry uses
// 0 as its id.
template <size_t N>
uint32_t Lookup(const XCLASS (&table)[N], const char* name) {
  for (const XCLASS& c : table)
    if (strcasecmp(c.name, name) == 0) return c.id;
  return 0;
}

}  // namespace

bool ZubPrvDebug() { return g_nLogLevel.load(std::memory_order_relaxed) > 0; }

extern "C" uint32_t ZUBPRV_ClassNameToID(const char* name) {
  // A null name gives 0, unlike the empty name below, which stands for every served class.
  if (!name) return 0;
  if (!*name) return ZUBPRV_ALL_CLASSES;
  return Lookup(kClasses, name);
}

extern "C" uint32_t ZUBPRV_MethodToID(const char* name) { return name ? Lookup(kMethods, name) : 0; }

extern "C" uint32_t ZUBPRV_TranslateZubError(uint32_t code) {
  uint32_t rc;
  switch (code) {
    // Success returns before the log call, so only non-zero codes are logged. Codes other than the
    // three listed fall to the default.
    case ERR_SUCCESS: return 0;
    case ERR_INVALID_OBJECT: rc = 6; break;
    case ERR_INVALID_PARAMETER: rc = 4; break;
    case ERR_NOT_SUPPORTED: rc = 7; break;
    default: rc = 1; break;
  }
  ZUBLIB_Log(LOG_INFO, "ProviderCommon(216.r862): ZUBPRV_TranslateZubError: ZUB=%d, CMPI=%d",
             static_cast<int>(code), static_cast<int>(rc));
  return rc;
}

const char* ZubPrvClassName(uint32_t classId) {
  for (const XCLASS& c : kClasses)
    if (c.id == classId) return c.name;
  return nullptr;
}

// The pointer refers into the static table and stays valid for the program's lifetime.
const XZUBPRVROLES* ZubPrvRoles(uint32_t assocId) {
  for (const XASSNROLES& r : kRoles)
    if (r.id == assocId) return &r.roles;
  return nullptr;
}
