// Migration: moving a resource between clusters, the source's clean-up, and offlines owed to it.
// The owed offline as a work item: read where the resource runs, decide,
// and pay as a migration's offline and clean-up.
#include "healwork.h"

#include <stdio.h>
#include <string.h>

#include <exception>
#include <string>

#include "liveplace.h"
#include "owedoffline.h"
#include "zub/zuberror.h"
#include "zub/zublog.h"
#include "zubeng/errors.h"
#include "zubeng/registration.h"

namespace {

// Turns an offline owed by a source cluster into a migration work item: the constructor builds a
// zeroed request naming resource, source and destination, and hands it to CMigrateWork. DoWork
// runs Heal, then reports its end to HealEnded with the debt's generation, an exception ending as
// a retry. Heal waits unless this node is master, reads every cluster's place of the resource live
// through ReadPlaces, and lets DecideHeal choose: waiting and obsolete end at once, the offline
// step takes the source's copy offline and asks its clean-up, and the yield steps do the same to
// this cluster's own copy through Yield.
_XZUBMIGRATEDATA HealRequest(const char* resource, const char* source, const char* destination) {
  _XZUBMIGRATEDATA r;
  memset(&r, 0, sizeof r);
  r.qwSize = sizeof r;
  snprintf(r.szResource, sizeof r.szResource, "%s", resource);
  snprintf(r.szSource, sizeof r.szSource, "%s", source);
  snprintf(r.szDestination, sizeof r.szDestination, "%s", destination);
  return r;
}

// The request lives until the base class has copied it.
const _XZUBMIGRATEDATA* Pointer(const _XZUBMIGRATEDATA& request) { return &request; }

}  // namespace

// The request built by HealRequest is a temporary that dies at the end of this initializer, so
// Request() can only be used afterwards if the base class copied it.
CHealWork::CHealWork(const char* resource, const char* source, const char* destination, unsigned generation)
    : CMigrateWork(Pointer(HealRequest(resource, source, destination))), m_uGeneration(generation) {}

CHealWork::~CHealWork() = default;

void CHealWork::Dump(void*) const {
  ZUBLIB_Log(LOG_INFO, "OwedOffline(20.r862): Owed Offline Work - Resource: %s, Source: %s, Destination: %s\n",
             Request().szResource, Request().szSource, Request().szDestination);
}

uint32_t CHealWork::DoWork() {
  // Starts as a retry so that a thrown exception still reaches HealEnded as one; DoWork returns
  // success whatever happened, the outcome going only through HealEnded.
  int end = ZubMig::HEAL_RETRY;
  try {
    end = Heal();
  } catch (std::exception& e) {
    ZUBENG_TranslateStdException(e, "OwedOffline(30.r862):");
  } catch (...) {
  }
  ZubMig::HealEnded(Request().szResource, Request().szSource, m_uGeneration, static_cast<ZubMig::EHealEnd>(end));
  return ERR_SUCCESS;
}

std::vector<ZubMig::XHealPlace> CHealWork::ReadPlaces() {
  const char* resource = Request().szResource;
  ZubMig::CLivePlace live;
  live.Read(resource);
  std::vector<ZubMig::XHealPlace> places;
  for (const std::string& cluster : ZubMig::Ops().Clusters(resource)) {
    ZubMig::XHealPlace p;
    p.cluster = cluster;
    const ZubMig::EPlace place = live.At(cluster.c_str(), resource);
    // One place value sets all three flags: unreadable clears asked, and changing sets busy but
    // leaves running false.
    p.asked = place != ZubMig::PLACE_UNREADABLE;
    p.running = place == ZubMig::PLACE_RUNNING;
    p.busy = place == ZubMig::PLACE_CHANGING;
    // HoldsDebt answers false for a cluster that did not answer, so an unasked cluster never
    // counts as holding a debt.
    p.holdsDebt = live.HoldsDebt(cluster.c_str(), resource);
    places.push_back(p);
  }
  return places;
}

int CHealWork::Heal() {
  const char* resource = Request().szResource;
  const char* source = Request().szSource;
  if (!g_bMaster.load()) {
    ZUBLIB_Log(LOG_NOTICE, "OwedOffline(40.r862): Not the master node: the offline of resource %s at cluster %s waits",
               resource, source);
    return ZubMig::HEAL_RETRY;
  }
  // Read just before acting: a copy stops only while another runs, idle.
  std::string why;
  // A local copy of the name keeps the pointer from GetString valid across DecideHeal and Yield.
  const CDsmlString own = g_strClusterName;
  switch (ZubMig::DecideHeal(source, own.GetString(), ReadPlaces(), &why)) {
    case ZubMig::HEAL_STEP_WAIT:
      ZUBLIB_Log(LOG_NOTICE, "OwedOffline(55.r862): The offline of resource %s at cluster %s waits: %s", resource,
                 source, why.c_str());
      return ZubMig::HEAL_RETRY;
    case ZubMig::HEAL_STEP_OBSOLETE:
      ZUBLIB_Log(LOG_NOTICE, "OwedOffline(61.r862): Nothing owed by cluster %s for resource %s: %s", source, resource,
                 why.c_str());
      return ZubMig::HEAL_OBSOLETE;
    case ZubMig::HEAL_STEP_YIELD:
      return Yield(own.GetString(), why);
    case ZubMig::HEAL_STEP_YIELD_KEEP:
      // The source may still run a copy: the debt stays for it.
      Yield(own.GetString(), why);
      return ZubMig::HEAL_RETRY;
    case ZubMig::HEAL_STEP_OFFLINE:
      break;
  }
  ZUBLIB_Log(LOG_NOTICE, "OwedOffline(65.r862): Taking resource %s offline at cluster %s: %s", resource, source,
             why.c_str());
  uint32_t eErr = Offline();
  // A failed offline keeps the debt for the next report; clean-up is asked for only once the
  // offline succeeded.
  if (eErr != ERR_SUCCESS) {
    ZUBLIB_Log(LOG_ERR, "OwedOffline(70.r862): Offline of resource %s at cluster %s failed: %d; tried again at its "
               "next report", resource, source, static_cast<int>(eErr));
    return ZubMig::HEAL_RETRY;
  }
  Cleanup();
  ZUBLIB_Log(LOG_NOTICE, "OwedOffline(76.r862): Resource %s is offline at cluster %s, clean-up asked for", resource,
             source);
  return ZubMig::HEAL_DONE;
}

// The resource moved on while this cluster was cut off: its own copy goes.
int CHealWork::Yield(const char* own, const std::string& why) {
  const char* resource = Request().szResource;
  ZUBLIB_Log(LOG_CRIT, "OwedOffline(80.r862): Resource %s runs at this cluster %s and elsewhere: taking this "
             "cluster's copy offline: %s", resource, own, why.c_str());
  // Same order as the source's offline in Heal, but aimed at this cluster: offline first, clean-up
  // only on success, retry on failure.
  uint32_t eErr = Offline(own);
  if (eErr != ERR_SUCCESS) {
    ZUBLIB_Log(LOG_ERR, "OwedOffline(82.r862): Offline of resource %s at cluster %s failed: %d; tried again at its "
               "next report", resource, own, static_cast<int>(eErr));
    return ZubMig::HEAL_RETRY;
  }
  Cleanup(own);
  ZUBLIB_Log(LOG_NOTICE, "OwedOffline(84.r862): Resource %s is offline at cluster %s, clean-up asked for", resource,
             own);
  return ZubMig::HEAL_DONE;
}
