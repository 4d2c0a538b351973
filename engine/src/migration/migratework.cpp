#include "migratework.h"

#include <string.h>
#include <strings.h>
#include <sys/time.h>

#include <atomic>
#include <exception>

#include "zub/zuberror.h"
#include "zub/zublog.h"
#include "zub/zubtrace.h"
#include "zubcim/resource.h"
#include "zubcim/resourcestatus.h"
#include "zubeng/errors.h"
#include "zubeng/migration.h"
#include "zubeng/peers.h"
#include "zubeng/registration.h"
#include "zubeng/resources.h"
#include "zubeng/settings.h"
#include "zubeng/status.h"

namespace {

constexpr unsigned kPollSeconds = 10;
// A time-out of 0 would otherwise hold a worker thread for good.
constexpr unsigned kDefaultTimeout = 300;
constexpr uint32_t kBusyBit = 0x1;

CStatusClock s_cxSystemClock;
std::atomic<CStatusClock*> s_pClock{&s_cxSystemClock};

int64_t Microseconds(const timeval& t) { return static_cast<int64_t>(t.tv_sec) * 1000000 + t.tv_usec; }

}  // namespace

CMigrateWork::CMigrateWork(const _XZUBMIGRATEDATA* request) : CWork(50) { m_xData = *request; }

CMigrateWork::~CMigrateWork() = default;

void CMigrateWork::SetClock(CStatusClock* clock) { s_pClock.store(clock ? clock : &s_cxSystemClock); }

void CMigrateWork::Dump(void*) const {
  ZUBLIB_Log(LOG_INFO, "MigrateWork(498.r862): Migrate Work - Resource: %s\n", m_xData.szResource);
  ZUBLIB_Log(LOG_INFO, "MigrateWork(503.r862): Source: %s, Destination: %s\n", m_xData.szSource,
             m_xData.szDestination);
  ZUBLIB_Log(LOG_INFO, "MigrateWork(505.r862): Priority: %d\n", static_cast<int>(priority));
}

bool CMigrateWork::Local(const char* cluster) const { return ZUBENG_IsThisCluster(cluster); }

uint32_t CMigrateWork::DoWork() {
  uint32_t eErr;
  try {
    eErr = Migrate();
  } catch (std::exception& e) {
    eErr = ZUBENG_TranslateStdException(e, "MigrateWork(252.r862):");
  } catch (...) {
    eErr = ERR_UNKNOWN;
  }
  ZUB_CHECK("MigrateWork(254.r862):", ERR_SUCCESS == eErr);
  return eErr;
}

uint32_t CMigrateWork::Migrate() {
  const char* resource = m_xData.szResource;
  ZubCim::ClientRef destination, source;
  _EZUBCONNSTATE eConnState = CONN_OK;
  if (!(Local(m_xData.szDestination) && g_bMaster.load())) {
    uint32_t eErr = ClientFactory::create(m_xData.szDestination, destination, eConnState);
    if (eErr != ERR_SUCCESS || eConnState != CONN_OK) {
      ZUB_CHECK("MigrateWork(253.r862):", CONN_OK == eConnState);
      ZUBLIB_Log(LOG_ERR, "MigrateWork(96.r862): Not migrating resource %s.  Could not connect to destination : %s.",
                 resource, m_xData.szDestination);
      return eErr != ERR_SUCCESS ? eErr : ERR_CIM_CLIENT;
    }
  }
  if (m_xData.szSource[0]) {
    uint32_t eErr = Offline(source);
    if (eErr != ERR_SUCCESS) return eErr;
  }
  if (IsWorkCancelled()) return ERR_UNKNOWN;
  uint32_t eErr = Online(destination);
  // Only a resource that runs at the destination may be cleaned up after.
  if (eErr == ERR_SUCCESS && m_xData.szSource[0]) Cleanup(source);
  return eErr;
}

uint32_t CMigrateWork::Offline(ZubCim::ClientRef& source) {
  const char* resource = m_xData.szResource;
  const unsigned timeout = g_cxSettings.GetUInt32Setting("resourceOfflineTimeout");
  if (Local(m_xData.szSource) && g_bMaster.load()) {
    uint32_t eErr = ZUBLIB_OfflineResource(resource);
    if (eErr != ERR_SUCCESS) return eErr;
    return BusyWait(timeout, 1, ZubCim::ClientRef());
  }
  _EZUBCONNSTATE eConnState = CONN_OK;
  uint32_t eErr = ClientFactory::create(m_xData.szSource, source, eConnState);
  if (eErr != ERR_SUCCESS || eConnState != CONN_OK) {
    ZUB_CHECK("MigrateWork(253.r862):", CONN_OK == eConnState);
    ZUBLIB_Log(LOG_ERR, "MigrateWork(156.r862): Not migrating resource %s.  Could not connect to source : %s.",
               resource, m_xData.szSource);
    return eErr != ERR_SUCCESS ? eErr : ERR_CIM_CLIENT;
  }
  uint32_t value = 0;
  if (ZubCim::Resource::zubOffline(resource, source, value) != 0) {
    ZUBLIB_Log(LOG_ERR, "MigrateWork(139.r862): Problem scheduling offline of resource.");
    return ERR_CIM_CLIENT;
  }
  ZUBLIB_Log(LOG_INFO, "MigrateWork(135.r862): Schedule Offline '%s' CIM method result=%u", resource, value);
  if (value != ERR_SUCCESS) return value;
  return BusyWait(timeout, 1, source);
}

uint32_t CMigrateWork::Online(const ZubCim::ClientRef& destination) {
  const char* resource = m_xData.szResource;
  const unsigned timeout = g_cxSettings.GetUInt32Setting("resourceOnlineTimeout");
  if (!destination) {
    uint32_t eErr = ZUBLIB_OnlineResource(resource, m_xData.szNode);
    if (eErr != ERR_SUCCESS) return eErr;
    return BusyWait(timeout, 0, ZubCim::ClientRef());
  }
  uint32_t value = 0;
  if (ZubCim::Resource::zubOnline(resource, m_xData.szNode, destination, value) != 0) {
    ZUBLIB_Log(LOG_ERR, "MigrateWork(186.r862): Problem scheduling online of resource.");
    return ERR_CIM_CLIENT;
  }
  ZUBLIB_Log(LOG_INFO, "MigrateWork(190.r862): Online '%s' CIM method result=%u", resource, value);
  if (value != ERR_SUCCESS) return value;
  return BusyWait(timeout, 0, destination);
}

void CMigrateWork::Cleanup(const ZubCim::ClientRef& source) {
  if (!source) {
    ZUBENG_SchedulePostMigrateCleanup(m_xData.szResource, CLEANUP_RESCAN);
    return;
  }
  uint32_t value = 0;
  ZubCim::Resource::zubPostMigrateCleanup(m_xData.szResource, CLEANUP_RESCAN, source, value);
}

uint32_t CMigrateWork::BusyWait(unsigned timeout, int mustBeSecondary, const ZubCim::ClientRef& client) {
  const char* resource = m_xData.szResource;
  if (timeout == 0) timeout = kDefaultTimeout;
  CStatusClock* clock = s_pClock.load();
  timeval start;
  clock->Now(&start);
  uint32_t eErr = ERR_SUCCESS;
  for (;;) {
    ZUBLIB_Log(LOG_INFO, "MigrateWork(373.r862): Waiting for ZUB to complete work on resource %s ...", resource);
    if (client ? PollPeer(mustBeSecondary, client, &eErr) : PollLocal(mustBeSecondary, &eErr)) break;
    timeval now;
    clock->Now(&now);
    if (now.tv_sec - start.tv_sec >= static_cast<time_t>(timeout)) {
      eErr = ERR_TIMEOUT;
      break;
    }
    if (!Pause(kPollSeconds)) {
      ZUBLIB_Log(LOG_INFO, "MigrateWork(478.r862): Stopped waiting for resource %s: the engine is shutting down",
                 resource);
      eErr = ERR_UNKNOWN;
      break;
    }
  }
  ZUBLIB_Log(LOG_INFO, "MigrateWork(483.r862): ... status for work on resource %s : %d\n", resource,
             static_cast<int>(eErr));
  return eErr;
}

bool CMigrateWork::PollPeer(int mustBeSecondary, const ZubCim::ClientRef& client, uint32_t* result) {
  const char* resource = m_xData.szResource;
  ZubCim::ResourceStatusArray statuses;
  ZubCim::ResourceStatus::getAllResourceStatus(client, statuses);
  for (const ZubCim::ResourceStatusRef& status : statuses) {
    if (!status || strcasecmp(status->getResourceName().c_str(), resource) != 0) continue;
    if (status->getFlags() & kBusyBit) return false;
    return CheckState(static_cast<int>(status->getState()), mustBeSecondary, true, result);
  }
  ZUBLIB_Log(LOG_ERR, "MigrateWork(425.r862): Problem getting status for resource %s : %s(%d)", resource,
             client->lastError().c_str(), client->errorCode());
  return false;
}

bool CMigrateWork::PollLocal(int mustBeSecondary, uint32_t* result) {
  const char* resource = m_xData.szResource;
  bool busy = false;
  uint32_t eErr = g_cxStatus.CheckBusyFlag(resource, busy);
  if (eErr != ERR_SUCCESS) {
    ZUBLIB_Log(LOG_ERR, "MigrateWork(460.r862): Problem getting status for resource %s : %d", resource,
               static_cast<int>(eErr));
    return false;
  }
  if (busy) return false;
  int state = 0;
  eErr = g_cxStatus.GetResourceState(resource, state);
  if (eErr != ERR_SUCCESS) {
    *result = eErr;
    return true;
  }
  return CheckState(state, mustBeSecondary, false, result);
}

// An offline must leave the resource secondary at the source; an online
// must leave it primary at the destination, or it runs nowhere.
bool CMigrateWork::CheckState(int state, int mustBeSecondary, bool peer, uint32_t* result) {
  const char* resource = m_xData.szResource;
  *result = ERR_SUCCESS;
  if (mustBeSecondary && state != 1) {
    if (peer)
      ZUBLIB_Log(LOG_CRIT,
                 "MigrateWork(413.r862): Offline of resource %s failed.  Resource is not secondary on source cluster %s.",
                 resource, m_xData.szSource);
    else
      ZUBLIB_Log(LOG_CRIT,
                 "MigrateWork(448.r862): Offline of resource %s failed.  Resource is not secondary on source cluster %s.",
                 resource, m_xData.szSource);
    *result = ERR_UNKNOWN;
  } else if (!mustBeSecondary && state != 0) {
    ZUBLIB_Log(LOG_CRIT, "MigrateWork(%d.r862): Online of resource %s failed.  Resource is not primary on destination cluster %s.",
               peer ? 415 : 450, resource, m_xData.szDestination);
    *result = ERR_UNKNOWN;
  }
  return true;
}

bool CMigrateWork::Pause(unsigned seconds) {
  CStatusClock* clock = s_pClock.load();
  timeval begin, now;
  clock->Now(&begin);
  for (;;) {
    if (IsWorkCancelled()) return false;
    clock->Now(&now);
    if (Microseconds(now) - Microseconds(begin) >= static_cast<int64_t>(seconds) * 1000000) return true;
    clock->SleepOneSecond();
  }
}
