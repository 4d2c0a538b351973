// Migration: moving a resource between clusters, the source's clean-up, and offlines owed to it.
// Resolving a migration's source and destination against the resource's
// preferred peer clusters and the state of the connections to them.
#include <stdio.h>
#include <string.h>

#include <string>

#include "peerstate.h"
#include "zub/zuberror.h"
#include "zub/zublog.h"
#include "zub/zubnames.h"
#include "zub/zubrecordops.h"
#include "zubeng/migration.h"
#include "zubeng/peerstatus.h"
#include "zubeng/registration.h"
#include "zubeng/resources.h"
#include "zubeng/status.h"

namespace {

bool IsPreferred(const _XZUBRESOURCE& resource, const char* cluster) {
  for (const _XZUBRESOURCEPEER* p = resource.pPeers; p; p = p->pNext)
    if (zub::SameNameField(p->szName, cluster)) return true;
  return false;
}

bool IsExcluded(const _XZUBMIGRATEDATA& request, const char* cluster) {
  for (const auto& skip : request.aszSkip)
    if (skip[0] && zub::SameNameField(skip, cluster)) return true;
  return false;
}

void SetField(char (&field)[ZUB_NAME_SIZE], const char* text) { snprintf(field, sizeof field, "%s", text); }

// The first preferred peer that is not where the resource is, not excluded,
// and this cluster or connected.
bool ChooseDestination(const _XZUBRESOURCE& resource, const char* location, _XZUBMIGRATEDATA* request) {
  for (const _XZUBRESOURCEPEER* p = resource.pPeers; p; p = p->pNext) {
    if (location[0] && zub::SameNameField(p->szName, location)) continue;
    if (IsExcluded(*request, p->szName)) continue;
    if (!ZUBENG_IsThisCluster(p->szName) && g_cxStatus.GetConnectionStatus(p->szName) != CONN_OK) continue;
    SetField(request->szDestination, p->szName);
    return true;
  }
  return false;
}

bool SameCluster(const char* a, const char* b) {
  return zub::SameNameField(a, b) || (ZUBENG_IsThisCluster(a) && ZUBENG_IsThisCluster(b));
}

// With no known place, a named source is checked against what the clusters
// report: the named source itself first, then every other preferred peer.
// The name of a cluster that reports the resource primary while the source
// does not; empty when none does (or none could be asked).
std::string PrimaryElsewhere(const _XZUBRESOURCE& resource, const char* source) {
  int state = RES_SECONDARY;
  bool busy = false;
  if (!ZUBENG_IsThisCluster(source) && ZubMig::ReadClusterState(source, resource.szName, &state, &busy) &&
      state == RES_PRIMARY)
    return "";
  for (const _XZUBRESOURCEPEER* p = resource.pPeers; p; p = p->pNext) {
    // This cluster's own word is the cache that knows no place.
    if (SameCluster(p->szName, source) || ZUBENG_IsThisCluster(p->szName)) continue;
    state = RES_SECONDARY;
    if (!ZubMig::ReadClusterState(p->szName, resource.szName, &state, &busy)) {
      ZUBLIB_Log(LOG_INFO, "Resource(733.r862): Could not ask cluster '%s' where resource '%s' runs.", p->szName,
                 resource.szName);
      continue;
    }
    if (state == RES_PRIMARY) return p->szName;
  }
  return "";
}

uint32_t Resolve(_XZUBMIGRATEDATA* request, _XZUBRESOURCE* resource, _XZUBRESOURCESTATUS* status,
                 std::string* unreachable) {
  snprintf(resource->szName, sizeof resource->szName, "%.128s", request->szResource);
  uint32_t eErr = ZUBENG_GetResourceInfo(resource);
  if (eErr == ERR_SUCCESS) eErr = g_cxStatus.GetResourceData(resource->szName, status);
  if (eErr != ERR_SUCCESS) return eErr;

  // Without a source the offline runs where the resource is known to be
  // primary: only a resource with no known place goes online without one.
  const char* location = status->szLocation;
  const bool named = request->szSource[0] && strcmp(request->szSource, "*") != 0;
  if (!named) SetField(request->szSource, location);
  if (request->szSource[0]) {
    if (!IsPreferred(*resource, request->szSource)) {
      ZUBLIB_Log(LOG_ERR, "Resource(724.r862): Not migrating resource.  '%s' is not configured to run on cluster '%s'",
                 request->szResource, request->szSource);
      return ERR_INVALID_CLUSTER_NAME;
    }
    // An offline at a cluster where the resource does not run stops
    // nothing, and the online would start a second copy.
    if (named && location[0] && !SameCluster(location, request->szSource)) {
      ZUBLIB_Log(LOG_ERR,
                 "Resource(729.r862): Resource '%s' is not primary on cluster '%s' (primary on '%s'): not migrating.",
                 request->szResource, request->szSource, location);
      return ERR_INVALID_RESOURCE_STATE;
    }
    if (named && !location[0]) {
      const std::string elsewhere = PrimaryElsewhere(*resource, request->szSource);
      if (!elsewhere.empty()) {
        ZUBLIB_Log(LOG_ERR,
                   "Resource(731.r862): Resource '%s' is not primary on cluster '%s' (primary on '%s'): not migrating.",
                   request->szResource, request->szSource, elsewhere.c_str());
        return ERR_INVALID_RESOURCE_STATE;
      }
    }
    if (!ZUBENG_IsThisCluster(request->szSource) && ZUBENG_CheckConnection(request->szSource) != CONN_OK) {
      ZUBLIB_Log(LOG_ERR, "Resource(737.r862): Connection to peer is down.  Not offlining resource %s on peer %s",
                 request->szResource, request->szSource);
      if (unreachable) *unreachable = request->szSource;
      request->szSource[0] = '\0';
    }
  }

  if (strcmp(request->szDestination, ".") == 0) {
    CDsmlString own = g_strClusterName;
    SetField(request->szDestination, own.GetString());
  }
  if (!request->szDestination[0] && !ChooseDestination(*resource, location, request)) return ERR_NO_PEER_DATA;
  if (!IsPreferred(*resource, request->szDestination)) {
    ZUBLIB_Log(LOG_ERR, "Resource(816.r862): Not migrating resource.  Unknown destination cluster: '%s'",
               request->szDestination);
    return ERR_INVALID_CLUSTER_NAME;
  }
  return ERR_SUCCESS;
}

}  // namespace

uint32_t ZUBLIB_UpdateTargets(_XZUBMIGRATEDATA* request, std::string* unreachableSource) {
  if (!request) return ERR_INVALID_PARAMETER;
  if (unreachableSource) unreachableSource->clear();
  _XZUBRESOURCE* resource = ZUBLIB_AllocResource();
  _XZUBRESOURCESTATUS* status = ZUBLIB_AllocResourceStatus();
  uint32_t eErr = resource && status ? Resolve(request, resource, status, unreachableSource) : ERR_NO_MEMORY;
  if (resource) ZUBLIB_FreeResource(resource, 1);
  if (status) ZUBLIB_FreeResourceStatus(status, 1);
  return eErr;
}

uint32_t ZUBLIB_UpdateTargets(_XZUBMIGRATEDATA* request) { return ZUBLIB_UpdateTargets(request, nullptr); }
