// Status engine: the node's cache of cluster, resource and peer records, and how it is kept current.
// The timer loop: one tick a second in the daemon's main thread; a refresh
// every 30 seconds on the master node and until the first refresh after a
// join, every 10 seconds while an announced change waits, else hourly.
#include <pthread.h>

#include "statusinternal.h"
#include "zubeng/migration.h"
#include "zubeng/registration.h"

namespace {
const uint64_t kAnnouncedPeriod = 10;
const uint64_t kMasterPeriod = kMasterRefreshSeconds;
const uint64_t kIdlePeriod = 3600;
}  // namespace

void CZubStatus::Timer() {
  uint64_t tick = 0;
  for (;;) {
    m_pClock->SleepOneSecond();
    if (Shutdown.load()) {
      ZUBLIB_Log(LOG_INFO, "Status(244.r862): CZubStatus::Timer: Shutting down");
      return;
    }
    uint32_t clusterFlags = 0;
    const bool refresh = TimerTick(++tick, &clusterFlags);
    // Migrations kept for later are looked at every 30 seconds on every
    // node, not at the hourly refresh of a node that is not the master.
    if (refresh || tick % kMasterPeriod == 0) ZUBENG_ScheduleResumeMigrations();
    if (!refresh) continue;
    ZUB_STATUS_DEBUG("Status(291.r862): Fired status engine timer (%ld)",
                     static_cast<long>(pthread_self()));
    RefreshStatus();
    // At start-up and at every refresh: records follow what runs.
    ZUBENG_ReconcileRecords();
    if (clusterFlags & ZUB_CLUSTER_ENABLED) {
      ZUB_STATUS_DEBUG("Status(299.r862): Querying remote peers");
      QueryRemotePeers();
    }
  }
}

// Whether this tick refreshes; consumes the three request flags when it does
// and notes the cached cluster's flags (none cached: not enabled).
bool CZubStatus::TimerTick(uint64_t tick, uint32_t* clusterFlags) {
  CStatusLock lock(*this);
  if (!lock) return false;
  if (!g_bMember.load()) {
    FirstTime.store(1);
    return false;
  }
  uint64_t period = RefreshCache.load() ? kAnnouncedPeriod
                    : (g_bMaster.load() || FirstTime.load()) ? kMasterPeriod
                                                             : kIdlePeriod;
  if (!TripNow.load() && tick % period != 0) return false;
  TripNow.store(0);
  FirstTime.store(0);
  RefreshCache.store(0);
  *clusterFlags = m_pxCluster ? m_pxCluster->xCluster.dwFlags : 0;
  return true;
}
