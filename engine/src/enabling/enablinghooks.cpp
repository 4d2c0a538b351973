// Enabling: the work that follows enabling, disabling or resetting resources for the group.
// The hooks of the status engine's directory writes, and the reset entry:
// each queues its work item and returns at once.

#include <exception>
#include <string>

#include "../status/dirform.h"
#include "documents/common.h"
#include "disablework.h"
#include "enablework.h"
#include "resetresourceswork.h"
#include "zub/zuberror.h"
#include "zub/zublog.h"
#include "zub/zubnames.h"
#include "zub/zubtrace.h"
#include "zubeng/directory.h"
#include "zubeng/enabling.h"
#include "zubeng/errors.h"
#include "zubeng/migration.h"
#include "zubeng/registration.h"
#include "zubeng/status.h"
#include "zubeng/workqueue.h"
#include "zubeng/xmldocs.h"

namespace {

// Queues the item; a refused one is destroyed here.
uint32_t Queue(CWork* work) {
  // When the queue refuses the item it does not take it, so it is destroyed here; a caller must
  // not use the pointer after this call.
  if (g_cxWorkQueue.AddWork(work)) return ERR_SUCCESS;
  work->Destroy(true);
  return ERR_UNKNOWN;
}

// This cluster's preferred-peer value as the status engine stored it.
std::string PeerValue(const std::string& cluster, uint32_t preference) {
  // Rebuilds the exact text the peers attribute holds, so the delete matches it. The preference
  // element is written only when the value is non-negative as a signed number, so 0xFFFFFFFF gives
  // none. The whole value is wrapped in CDATA.
  std::string document = "<peer><cluster>" + ZUBENG_XmlEscape(cluster.c_str()) + "</cluster>";
  if (static_cast<int32_t>(preference) >= 0) document += "<preference>" + std::to_string(preference) + "</preference>";
  return ZubEng::WrapCdata(document + "</peer>");
}

}  // namespace

// Runs before the cluster is disabled. For each enabled resource that lists this cluster as a peer
// (matched with SameName), it deletes that peer value from the resource's stored peers. A failing
// resource sets eErr, but the rest are still processed.
uint32_t ZUBENG_DisableClusterPrelude(const _XZUBRESOURCEDATA* resources) {
  CDsmlString own = g_strClusterName;
  const std::string cluster = own.GetString();
  uint32_t eErr = ERR_SUCCESS;
  for (const _XZUBRESOURCEDATA* d = resources; d; d = d->pNext) {
    const _XZUBRESOURCE& resource = d->xResource;
    if (!(resource.dwFlags & ZUB_RESOURCE_ENABLED)) continue;
    const _XZUBRESOURCEPEER* peer = resource.pPeers;
    while (peer && !zub::SameName(peer->szName, cluster.c_str())) peer = peer->pNext;
    if (!peer) continue;
    if (g_nLogLevel.load() > 0) ZUBLIB_Log(LOG_DEBUG, "Cluster(490.r862): Found peer: %s", cluster.c_str());
    try {
      ZubStatus::CModList mods;
      mods.DeleteValue(ZubStatus::ATTR_PEERS, PeerValue(cluster, peer->dwPreference));
      uint32_t rc = mods.Apply(resource.szName, true);
      if (rc != ERR_SUCCESS) eErr = rc;
    } catch (std::exception& e) {
      eErr = ZUBENG_TranslateStdException(e, "Cluster(505.r862):");
    }
  }
  return eErr;
}

uint32_t ZUBENG_DisableClusterPostlude() {
  try {
    // The item is queued with an empty name, so it clears the whole cluster. Name errors thrown as
    // _EZUBERROR are returned as they are.
    return Queue(CDisableWork::ForCluster());
  } catch (std::exception& e) {
    return ZUBENG_TranslateStdException(e, "Cluster(554.r862):");
  } catch (_EZUBERROR e) {
    return e;
  }
}

uint32_t ZUBENG_DisableResourcePostlude(const char* resource) {
  try {
    return Queue(new CDisableWork(resource));
  } catch (std::exception& e) {
    return ZUBENG_TranslateStdException(e, "Resource(1094.r862):");
  } catch (_EZUBERROR e) {
    return e;
  }
}

uint32_t ZUBENG_EnableResourcePostlude(const char* resource) {
  if (!resource) return ERR_INVALID_PARAMETER;
  try {
    unsigned int bits = 0;
    ZUBLIB_ClassifyObject(resource, true, &bits);
    // Only volume resources get the enable work; any other resource succeeds at once. The classify
    // result is not checked, so if the call leaves bits at 0, the resource is skipped.
    if (!(bits & OBJ_VOLUME_RESOURCE)) return ERR_SUCCESS;
    return Queue(new CEnableWork(resource));
  } catch (std::exception& e) {
    return ZUBENG_TranslateStdException(e, "Resource(1049.r862):");
  } catch (_EZUBERROR e) {
    return e;
  } catch (...) {
    ZUBLIB_TraceFailed("Resource(1057.r862):", "FALSE");
    return ERR_UNKNOWN;
  }
}

extern "C" uint32_t ZUBLIB_ResetResources() {
  try {
    // The reset itself runs later on the queue; this call reports only whether the item was
    // queued.
    return Queue(new CResetResourcesWork());
  } catch (std::exception& e) {
    return ZUBENG_TranslateStdException(e, "Resource(482.r862):");
  }
}
