// Migration: moving a resource between clusters, the source's clean-up, and offlines owed to it.
// Resolving a migration's source and destination against the resource's
// preferred peer clusters and the state of the connections to them.
#include <stdio.h>
#include <string.h>

#include <exception>
#include <string>

#include "liveplace.h"
#include "resolve.h"
#include "zub/zuberror.h"
#include "zub/zublog.h"
#include "zub/zubnames.h"
#include "zub/zubrecordops.h"
#include "zubeng/errors.h"
#include "zubeng/migration.h"
#include "zubeng/registration.h"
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

// The first preferred peer that is not where the resource runs, not
// excluded, and this cluster or one that answered just now.
bool ChooseDestination(const _XZUBRESOURCE& resource, const char* location, const ZubMig::CLivePlace& live,
                       _XZUBMIGRATEDATA* request) {
  for (const _XZUBRESOURCEPEER* p = resource.pPeers; p; p = p->pNext) {
    if (location[0] && zub::SameNameField(p->szName, location)) continue;
    if (IsExcluded(*request, p->szName)) continue;
    if (!ZUBENG_IsThisCluster(p->szName) && !live.Answered(p->szName, resource.szName)) continue;
    SetField(request->szDestination, p->szName);
    return true;
  }
  return false;
}

bool SameCluster(const char* a, const char* b) {
  return zub::SameNameField(a, b) || (ZUBENG_IsThisCluster(a) && ZUBENG_IsThisCluster(b));
}

bool Among(const std::vector<std::string>& names, const char* cluster) {
  for (const std::string& n : names)
    if (SameCluster(n.c_str(), cluster)) return true;
  return false;
}

// Where the request's clusters are named by their own names: "." is this
// cluster.
void OwnName(char (&field)[ZUB_NAME_SIZE]) {
  if (strcmp(field, ".") != 0) return;
  CDsmlString own = g_strClusterName;
  SetField(field, own.GetString() ? own.GetString() : "");
}

uint32_t Resolve(_XZUBMIGRATEDATA* request, _XZUBRESOURCE* resource, _XZUBRESOURCESTATUS* status,
                 const ZubMig::CLivePlace* known, ZubMig::XResolved* resolved) {
  snprintf(resource->szName, sizeof resource->szName, "%.128s", request->szResource);
  uint32_t eErr = ZUBENG_GetResourceInfo(resource);
  if (eErr == ERR_SUCCESS) eErr = g_cxStatus.GetResourceData(resource->szName, status);
  if (eErr != ERR_SUCCESS) return eErr;
  const char* name = resource->szName;

  // Where it runs is asked of the group now; the cache only remembers where
  // a cluster that cannot be asked had it.
  ZubMig::CLivePlace asked;
  if (!known) asked.Read(name);
  const ZubMig::CLivePlace& live = known ? *known : asked;
  const std::string where = live.Describe(name);
  const std::vector<std::string> changing = live.Where(name, ZubMig::PLACE_CHANGING);
  if (!changing.empty()) {
    ZUBLIB_Log(LOG_ERR, "Resource(721.r862): Not migrating resource '%s' now: it is changing (%s).", name,
               where.c_str());
    return ERR_RESOURCE_BUSY;
  }
  const std::vector<std::string> running = live.Where(name, ZubMig::PLACE_RUNNING);
  if (running.size() > 1) {
    ZUBLIB_Log(LOG_CRIT, "Resource(722.r862): Not migrating resource '%s': it runs at more than one cluster (%s).",
               name, where.c_str());
    return ERR_INVALID_RESOURCE_STATE;
  }
  std::string location = running.empty() ? "" : running.front();
  if (location.empty() && status->szLocation[0] && !live.Answered(status->szLocation, name))
    location = status->szLocation;

  OwnName(request->szSource);
  OwnName(request->szDestination);
  const bool named = request->szSource[0] && strcmp(request->szSource, "*") != 0;
  if (!named) SetField(request->szSource, location.c_str());
  if (request->szSource[0] && !IsPreferred(*resource, request->szSource)) {
    ZUBLIB_Log(LOG_ERR, "Resource(724.r862): Not migrating resource.  '%s' is not configured to run on cluster '%s'",
               request->szResource, request->szSource);
    return ERR_INVALID_CLUSTER_NAME;
  }
  if (!request->szDestination[0] && !ChooseDestination(*resource, location.c_str(), live, request))
    return ERR_NO_PEER_DATA;
  if (!IsPreferred(*resource, request->szDestination)) {
    ZUBLIB_Log(LOG_ERR, "Resource(816.r862): Not migrating resource.  Unknown destination cluster: '%s'",
               request->szDestination);
    return ERR_INVALID_CLUSTER_NAME;
  }
  if (Among(running, request->szDestination)) {
    ZUBLIB_Log(LOG_NOTICE, "Resource(818.r862): Resource '%s' already runs at cluster '%s': nothing to migrate (%s).",
               request->szResource, request->szDestination, where.c_str());
    if (resolved) resolved->alreadyThere = true;
    return ERR_SUCCESS;
  }
  // An offline at a cluster where the resource does not run stops nothing,
  // and the online would start a second copy. A source that cannot be asked
  // may still run it while nothing that answered does.
  if (named && !Among(running, request->szSource) &&
      (live.Answered(request->szSource, name) || ZUBENG_IsThisCluster(request->szSource) || !running.empty())) {
    ZUBLIB_Log(LOG_ERR, "Resource(729.r862): Resource '%s' is not primary on cluster '%s' (%s): not migrating.",
               request->szResource, request->szSource, where.c_str());
    return ERR_INVALID_RESOURCE_STATE;
  }

  if (request->szSource[0] && !ZUBENG_IsThisCluster(request->szSource) && !live.Answered(request->szSource, name)) {
    ZUBLIB_Log(LOG_ERR, "Resource(737.r862): Connection to peer is down.  Not offlining resource %s on peer %s",
               request->szResource, request->szSource);
    if (resolved) resolved->unreachable = request->szSource;
    request->szSource[0] = '\0';
  }
  return ERR_SUCCESS;
}

}  // namespace

uint32_t ZubMig::UpdateTargets(_XZUBMIGRATEDATA* request, const CLivePlace* live, XResolved* resolved) {
  if (!request) return ERR_INVALID_PARAMETER;
  if (resolved) *resolved = XResolved();
  _XZUBRESOURCE* resource = ZUBLIB_AllocResource();
  _XZUBRESOURCESTATUS* status = ZUBLIB_AllocResourceStatus();
  uint32_t eErr = ERR_NO_MEMORY;
  try {
    if (resource && status) eErr = Resolve(request, resource, status, live, resolved);
  } catch (std::exception& e) {
    // The live read could not start its askers or allocate: not resolved.
    eErr = ZUBENG_TranslateStdException(e, "Resource(820.r862):");
  } catch (...) {
    eErr = ERR_UNKNOWN;
  }
  if (resource) ZUBLIB_FreeResource(resource, 1);
  if (status) ZUBLIB_FreeResourceStatus(status, 1);
  return eErr;
}

uint32_t ZUBLIB_UpdateTargets(_XZUBMIGRATEDATA* request, std::string* unreachableSource) {
  ZubMig::XResolved resolved;
  uint32_t eErr = ZubMig::UpdateTargets(request, nullptr, &resolved);
  if (unreachableSource) *unreachableSource = resolved.unreachable;
  return eErr;
}

uint32_t ZUBLIB_UpdateTargets(_XZUBMIGRATEDATA* request) { return ZUBLIB_UpdateTargets(request, nullptr); }
