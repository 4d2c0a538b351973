// Resources: a resource's online and offline through the cluster services, and resource queries.
// The entry points of an online or offline: the busy flag, then the work
// item on the priority pool.
#include <string.h>

#include <exception>

#include "ipc/dualname.h"
#include "migration/clusterops.h"
#include "offlinework.h"
#include "onlinework.h"
#include "resourcewatch.h"
#include "cluster/takeover.h"
#include "zub/zuberror.h"
#include "zub/zubipcmsg.h"
#include "zub/zublog.h"
#include "zub/zubtrace.h"
#include "zubeng/errors.h"
#include "zubeng/migration.h"
#include "zubeng/resources.h"
#include "zubeng/status.h"
#include "zubeng/workqueue.h"

namespace {
// Queues the item made by `make` under the resource's busy flag; the item
// clears the flag when it ends, a failure here clears it at once.
// An online first makes its claim visible (the busy flag with the claim
// bit), then asks the group whether it may start a copy: two clusters that
// claim at once each see the other (ZUBENG_OnlineAllowed decides between
// them). Past the check it is a change like any other until its work ends.
template <class Make>
uint32_t QueueUnderBusyFlag(const char* resource, Make make, const char* where, const char* traceWhere,
                            bool online) {
  uint32_t eErr = online ? ZUBENG_ClaimOnline(resource) : g_cxStatus.SetBusyFlag(resource);
  if (eErr != ERR_SUCCESS) return eErr;
  // From here this request is what was asked last of the resource.
  g_cxResourceWatch.Asked(resource);
  try {
    CWork* work = make();
    if (!g_cxWorkQueue.AddWork(work)) {
      work->Destroy(true);
      eErr = ERR_UNKNOWN;
    }
  } catch (std::exception& e) {
    eErr = ZUBENG_TranslateStdException(e, where);
  } catch (...) {
    eErr = ERR_UNKNOWN;
  }
  if (eErr != ERR_SUCCESS) {
    if (online) ZUBENG_StartEnded(resource, false);
    g_cxStatus.ClearBusyFlag(resource);
    ZUB_CHECK(traceWhere, ERR_SUCCESS == eErr);
  }
  return eErr;
}

bool NameFits(const char* name) { return strnlen(name, ZUB_NAME_SIZE) < ZUB_NAME_SIZE; }

// An online this node must not claim goes to the master node instead.
uint32_t Online(const char* resource, const char* node, bool forwarded) {
  uint32_t rc = ERR_SUCCESS;
  if (ZUBENG_OnlineAtMaster(resource, node, forwarded, &rc)) return rc;
  return QueueUnderBusyFlag(
      resource, [&] { return new COnlineWork(resource, node); }, "Resource(855.r862):", "Resource(863.r862):", true);
}
}  // namespace

uint32_t ZUBLIB_OnlineResource(const char* resource, const char* node) { return Online(resource, node, false); }

uint32_t ZUBLIB_OfflineResource(const char* resource) {
  const uint32_t eErr = QueueUnderBusyFlag(
      resource, [&] { return new COfflineWork(resource); }, "Resource(889.r862):", "Resource(897.r862):", false);
  // Only an offline that will reach the services ends what a lost node may
  // bring back; a refused one changes nothing there.
  if (eErr == ERR_SUCCESS) ZubEng::Takeover().OfflineAccepted(resource);
  return eErr;
}

extern "C" uint32_t ZUBENG_ResourceControl(const char* resource, int online, const char* node) {
  if (!resource || !*resource || !NameFits(resource) || (node && !NameFits(node))) return ERR_INVALID_PARAMETER;
  const bool forwarded = (static_cast<uint32_t>(online) & ZUBIPC_ONLINE_FORWARDED) != 0;
  online = static_cast<int>(static_cast<uint32_t>(online) & ~ZUBIPC_ONLINE_FORWARDED);
  uint32_t rc = ERR_SUCCESS;
  try {
    rc = online ? Online(resource, node, forwarded) : ZUBLIB_OfflineResource(resource);
  } catch (std::exception& e) {
    rc = ZUBENG_TranslateStdException(e, "Resource(454.r862):");
  } catch (...) {
    rc = ERR_UNKNOWN;
  }
  ZUBLIB_Log(LOG_INFO, "Resource(455.r862): %s resource %s.  Status %d", online ? "Onlining" : "Offlining",
             resource, static_cast<int>(rc));
  return rc;
}

ZUBENG_ALSO_ZUBSDK(ResourceControl, uint32_t, (const char*, int, const char*));

namespace {
// A migration acts on this cluster through these entries (clusterops.h).
[[maybe_unused]] const bool s_bLocalEntries =
    (ZubMig::SetLocalEntries(&ZUBLIB_OnlineResource, &ZUBLIB_OfflineResource), true);
}  // namespace
