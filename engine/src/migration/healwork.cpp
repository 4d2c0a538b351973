// Migration: moving a resource between clusters, the source's clean-up, and offlines owed to it.
// The owed offline as a work item, run as a migration's offline and clean-up.
#include "healwork.h"

#include <stdio.h>
#include <string.h>

#include <exception>

#include "owedoffline.h"
#include "zub/zuberror.h"
#include "zub/zublog.h"
#include "zubeng/errors.h"
#include "zubeng/registration.h"

namespace {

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

CHealWork::CHealWork(const char* resource, const char* source, const char* destination)
    : CMigrateWork(Pointer(HealRequest(resource, source, destination))) {}

CHealWork::~CHealWork() = default;

void CHealWork::Dump(void*) const {
  ZUBLIB_Log(LOG_INFO, "OwedOffline(20.r862): Owed Offline Work - Resource: %s, Source: %s, Destination: %s\n",
             Request().szResource, Request().szSource, Request().szDestination);
}

uint32_t CHealWork::DoWork() {
  int end = ZubMig::HEAL_RETRY;
  try {
    end = Heal();
  } catch (std::exception& e) {
    ZUBENG_TranslateStdException(e, "OwedOffline(30.r862):");
  } catch (...) {
  }
  ZubMig::HealEnded(Request().szResource, Request().szSource, static_cast<ZubMig::EHealEnd>(end));
  return ERR_SUCCESS;
}

int CHealWork::Heal() {
  const char* resource = Request().szResource;
  const char* source = Request().szSource;
  const char* destination = Request().szDestination;
  if (!g_bMaster.load()) {
    ZUBLIB_Log(LOG_NOTICE, "OwedOffline(40.r862): Not the master node: the offline of resource %s at cluster %s waits",
               resource, source);
    return ZubMig::HEAL_RETRY;
  }
  // Only the copy the group started may stay: the one at the destination,
  // running and settled there.
  const ZubMig::EPlace there = PlaceAt(destination);
  if (there != ZubMig::PLACE_RUNNING && there != ZubMig::PLACE_OFFLINE) {
    ZUBLIB_Log(LOG_NOTICE,
               "OwedOffline(55.r862): Resource %s is not settled at cluster %s (%s): its offline at cluster %s waits",
               resource, destination, there == ZubMig::PLACE_CHANGING ? "busy" : "state unknown", source);
    return ZubMig::HEAL_RETRY;
  }
  if (there != ZubMig::PLACE_RUNNING) {
    ZUBLIB_Log(LOG_NOTICE,
               "OwedOffline(61.r862): Resource %s is no longer primary at cluster %s: nothing owed by cluster %s",
               resource, destination, source);
    return ZubMig::HEAL_OBSOLETE;
  }
  ZUBLIB_Log(LOG_NOTICE, "OwedOffline(65.r862): Taking resource %s offline at cluster %s: it runs at cluster %s",
             resource, source, destination);
  uint32_t eErr = Offline();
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
