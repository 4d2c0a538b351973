// Migration: moving a resource between clusters, the source's clean-up, and offlines owed to it.
// An online's first steps at this node: its claim shown while the group's
// rule decides (onlinecheck.h), or its hand to the master node.
#include "clusterops.h"
#include "onlinecheck.h"
#include "zub/zuberror.h"
#include "zub/zublog.h"
#include "zubeng/errors.h"
#include "zubeng/migration.h"
#include "zubeng/registration.h"
#include "zubeng/status.h"

uint32_t ZUBENG_ClaimOnline(const char* resource) {
  uint32_t eErr = g_cxStatus.SetBusyFlag(resource);
  if (eErr != ERR_SUCCESS) return eErr;
  g_cxStatus.SetClaim(resource, true);
  eErr = ZUBENG_OnlineAllowed(resource);
  g_cxStatus.SetClaim(resource, false);
  if (eErr != ERR_SUCCESS) g_cxStatus.ClearBusyFlag(resource);
  return eErr;
}

namespace {
// The peers read a cluster's claims from its master node's daemon, so a
// claim made on another node would be one they cannot see: there an online
// of a resource of the group is handed to the master, through the cluster's
// object manager as a peer would ask it.
bool HandToMaster(const char* resource) {
  if (g_bMaster.load()) return false;
  int enabled = 0;
  return ZUBENG_IsZubEnabled(resource, &enabled) == ERR_SUCCESS && enabled;
}
}  // namespace

// `forwarded`: another node handed the online here as to the master. Just
// after the master changed the cluster's object manager may still lead to a
// node that is not the master; handed on, it would come back to the same
// object manager, each hop holding its threads for the whole bound. So it
// is refused at once, and the node that handed it answers its caller.
bool ZUBENG_OnlineAtMaster(const char* resource, const char* node, bool forwarded, uint32_t* rc) {
  if (!HandToMaster(resource)) return false;
  CDsmlString own = g_strClusterName;
  const char* cluster = own.GetString() ? own.GetString() : "";
  if (forwarded) {
    ZUBLIB_Log(LOG_ERR, "Resource(459.r862): Not onlining resource %s: it was handed here as to the master node of "
               "cluster %s, and this node is not the master.", resource, cluster);
    *rc = ERR_NOT_MEMBER;
    return true;
  }
  ZUBLIB_Log(LOG_INFO, "Resource(457.r862): Onlining resource %s through the master node of cluster %s.", resource,
             cluster);
  *rc = ZubMig::Ops().HandToMaster(cluster, resource, node);
  return true;
}
