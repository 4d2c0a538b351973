// Failover's state, its names and clock, and the entry points that switch it
// on and off.
#include <string.h>
#include <sys/time.h>

#include <new>

#include "affinternal.h"
#include "zub/zuberror.h"
#include "zub/zublog.h"
#include "zub/zubnames.h"
#include "zub/zubrecordops.h"
#include "zub/zubtrace.h"
#include "zubeng/registration.h"
#include "zubeng/status.h"

namespace ZubAff {

std::recursive_mutex __aff_mutex;
std::atomic<uint8_t> g_Initialized{0};
std::atomic<uint8_t> g_bAffEnabled{0};
std::atomic<uint8_t> g_MonitorsRunning{0};
_XZUBCLUSTER* g_pxCluster = nullptr;
HealthTable* g_LocalHealthTable = nullptr;
std::map<std::string, std::unique_ptr<ByzantineBucket>> g_ByzantineBucketMap;
std::string g_MasterPeerName;
CZubTimer g_cxBucketCheckTimer;
int32_t g_BGPTimeout = 13;

namespace {
void (*g_pfnClock)(TimeVal*) = nullptr;

// Serialises MembershipChanged (and Deinit) so that the round check's timer
// is started and stopped by one caller at a time, never under __aff_mutex:
// Start and Stop join the timer's thread, whose callback takes __aff_mutex.
std::mutex g_xMembershipMutex;
// The round check's timer runs (guarded by g_xMembershipMutex). It keeps
// running while failover is off, where CheckBuckets does nothing, so that
// switching failover off never waits for the timer's thread.
bool g_bCheckTimerStarted = false;
}  // namespace

std::string OwnName() {
  CDsmlString own = g_strClusterName;
  return own.GetString();
}

bool IsThisCluster(const std::string& name) { return ZUBENG_IsThisCluster(name.c_str()); }

std::string PeerKey(const std::string& name) { return IsThisCluster(name) ? OwnName() : name; }

std::vector<std::string> PeerKeys() {
  std::vector<std::string> keys;
  if (!g_pxCluster) return keys;
  for (const _XZUBPEER* p = g_pxCluster->pPeers; p; p = p->pNext) {
    std::string key = PeerKey(p->szName);
    bool seen = false;
    for (const auto& k : keys) seen = seen || zub::SameName(k, key);
    if (!seen) keys.push_back(key);
  }
  return keys;
}

bool IsKnownCluster(const std::string& name) {
  if (name.empty()) return false;
  if (IsThisCluster(name)) return true;
  for (const auto& key : PeerKeys())
    if (zub::SameName(key, name)) return true;
  return false;
}

TimeVal Now() {
  TimeVal now;
  if (g_pfnClock) {
    g_pfnClock(&now);
  } else {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    now.sec = tv.tv_sec;
    now.usec = tv.tv_usec;
  }
  return now;
}

void SetClock(void (*clock)(TimeVal*)) { g_pfnClock = clock; }

HealthTable* CloneTable(const HealthTable* table) {
  // Every name is checked as it enters the local table (CarriableName), so
  // a plain copy is as good as a trip through the document, and cheaper
  // while __aff_mutex is held.
  try {
    return new HealthTable(*table);
  } catch (std::exception&) {
    return nullptr;
  }
}

std::string CanonicalName(const std::string& name) {
  if (name.empty() || name == ".") return std::string();
  if (IsThisCluster(name)) return g_pxCluster && g_pxCluster->szName[0] ? std::string(g_pxCluster->szName) : OwnName();
  for (const auto& key : PeerKeys())
    if (zub::SameName(key, name)) return key;
  return std::string();
}

bool MonitorConfigured(const char* monitorName) {
  if (!g_pxCluster) return false;
  for (const _XZUBMONITOR* m = g_pxCluster->pMonitors; m; m = m->pNext)
    if (strcmp(m->szName, monitorName) == 0 && ShouldMonitorRun(g_pxCluster->szName, m)) return true;
  return false;
}

uint32_t PublishLocalTable() {
  std::lock_guard<std::recursive_mutex> lock(__aff_mutex);
  g_LocalHealthTable->sequenceNumber++;
  g_LocalHealthTable->originator = g_pxCluster->szName;
  HealthTable* clone = CloneTable(g_LocalHealthTable);
  if (!clone) return ERR_UNKNOWN;
  TimeVal now = Now();
  clone->signature = ".";
  clone->bucket.name = clone->originator;
  clone->bucket.sequenceNumber = clone->sequenceNumber;
  clone->timestamp = now;
  clone->bucket.timestamp = now;
  return AddToPendingDrop(clone);
}

uint32_t Init() {
  std::lock_guard<std::recursive_mutex> lock(__aff_mutex);
  if (g_Initialized.load()) return ERR_SUCCESS;
  g_MasterPeerName.clear();
  try {
    g_LocalHealthTable = new HealthTable;
  } catch (std::bad_alloc&) {
    return ERR_NO_MEMORY;
  }
  g_ByzantineBucketMap.clear();
  g_pxCluster = ZUBLIB_AllocCluster();
  if (!g_pxCluster) {
    delete g_LocalHealthTable;
    g_LocalHealthTable = nullptr;
    return ERR_NO_MEMORY;
  }
  g_Initialized.store(1);
  return ERR_SUCCESS;
}

uint32_t Deinit() {
  _XZUBCLUSTER* stopping = nullptr;
  {
    std::lock_guard<std::mutex> serial(g_xMembershipMutex);
    {
      std::lock_guard<std::recursive_mutex> lock(__aff_mutex);
      if (g_Initialized.load()) {
        // The programs are stopped below, after the locks are released.
        if (g_bAffEnabled.load()) stopping = g_pxCluster;
        else ZUBLIB_FreeCluster(g_pxCluster, 1);
        g_pxCluster = nullptr;
        g_MasterPeerName.clear();
        FreeBuckets();
        ClearHealthTable(g_LocalHealthTable);
        delete g_LocalHealthTable;
        g_LocalHealthTable = nullptr;
        g_bAffEnabled.store(0);
        g_Initialized.store(0);
      }
    }
    // The timer's callback takes only __aff_mutex: its thread ends without
    // waiting for anyone who waits here.
    g_cxBucketCheckTimer.Stop();
    g_bCheckTimerStarted = false;
  }
  // Waits on the monitor programs with no lock held: a membership change
  // meanwhile (the status engine's mutex held) finds failover ended and goes
  // by. The stop runs in turn with the queued monitor jobs (their own lock).
  if (stopping) {
    StopMonitorsInTurn(stopping);
    ZUBLIB_FreeCluster(stopping, 1);
  }
  return ERR_SUCCESS;
}

bool AffEnabled() {
  std::lock_guard<std::recursive_mutex> lock(__aff_mutex);
  return g_pxCluster && (g_pxCluster->dwFlags & ZUB_CLUSTER_ENABLED) && (g_pxCluster->dwFlags & ZUB_CLUSTER_AFF);
}

uint32_t MembershipChanged() {
  // Callers: the cluster services' epoch callback and ClusterChanged (under
  // the status engine's mutex). One at a time; the timer is started outside
  // __aff_mutex, since Start joins a thread whose callback waits for it.
  std::lock_guard<std::mutex> serial(g_xMembershipMutex);
  bool active = false;
  {
    std::lock_guard<std::recursive_mutex> lock(__aff_mutex);
    if (!g_cxStatus.m_bInitialized.load() || !g_Initialized.load()) return ERR_SUCCESS;
    if (g_bMember.load() && g_bMaster.load() && AffEnabled()) {
      g_bAffEnabled.store(1);
      ScheduleStartMonitors(g_pxCluster);
      active = true;
    } else {
      ScheduleStopMonitors(g_pxCluster);
      g_bAffEnabled.store(0);
      FreeBuckets();
      ClearHealthTable(g_LocalHealthTable);
    }
  }
  if (active && !g_bCheckTimerStarted) {
    // A timer that is not started has no thread to join: Start waits for nothing.
    g_bCheckTimerStarted = g_cxBucketCheckTimer.Start(10, XTimerSpec::PERIODIC, &CheckBuckets) == ERR_SUCCESS;
  }
  return ERR_SUCCESS;
}

uint32_t ClusterChanged(const _XZUBCLUSTER* cluster) {
  {
    std::lock_guard<std::recursive_mutex> lock(__aff_mutex);
    if (!g_Initialized.load() || !cluster) return ERR_SUCCESS;
    ScheduleStopMonitors(g_pxCluster);
    // Not the copy in directory order: failover holds the peers last first,
    // the order its health tables go out and its migrations are asked in.
    uint32_t err = ZUBLIB_CopyClusterStruct(g_pxCluster, cluster);
    if (err != ERR_SUCCESS) return err;
  }
  MembershipChanged();
  std::lock_guard<std::recursive_mutex> lock(__aff_mutex);
  if (g_Initialized.load() && g_bAffEnabled.load() && g_bMember.load() && g_bMaster.load() && AffEnabled()) {
    ClearHealthTable(g_LocalHealthTable);
    return PublishLocalTable();
  }
  return ERR_SUCCESS;
}

uint32_t UpdateClusterConnection(const std::string& peer, long secondsDown) {
  std::lock_guard<std::recursive_mutex> lock(__aff_mutex);
  if (!g_bAffEnabled.load() || !g_Initialized.load() || !g_bMaster.load()) return ERR_SUCCESS;
  // "." and this cluster's own name are one entry, under the own name.
  std::string name = IsThisCluster(peer) ? std::string(g_pxCluster->szName) : peer;
  // A name the table's document cannot carry would stop every publication.
  if (name.empty() || !CarriableName(name)) return ERR_SUCCESS;
  uint32_t eErr = ERR_SUCCESS;
  try {
    auto placed = g_LocalHealthTable->entries.emplace(name, TableEntry());
    TableEntry& entry = placed.first->second;
    if (placed.second) entry.clusterName = name;
    if (secondsDown == 0 && entry.connectionStatus == 0 && !placed.second) return ERR_SUCCESS;
    entry.connectionStatus = secondsDown;
    eErr = PublishLocalTable();
  } catch (std::bad_alloc&) {
    eErr = ERR_NO_MEMORY;
  }
  ZUB_CHECK("ZubAff(486.r862):", ERR_SUCCESS == eErr);
  return eErr;
}

uint32_t UpdateClusterHealth(const char* clusterName, const char* monitorName, unsigned health) {
  std::lock_guard<std::recursive_mutex> lock(__aff_mutex);
  if (!g_bAffEnabled.load() || !g_Initialized.load() || !g_bMaster.load() || !g_MonitorsRunning.load())
    return ERR_SUCCESS;
  if (!clusterName || !monitorName) return ERR_INVALID_PARAMETER;
  if (g_nLogLevel.load() > 0)
    ZUBLIB_Log(LOG_DEBUG, "ZubAff(338.r862): UpdateClusterHealth: clusterName=%s, monitorName=%s, health=%d",
               clusterName, monitorName, static_cast<int>(health));
  // Only the monitors this cluster runs report, under names the table's
  // document can carry: anything else would grow the table for good or
  // stop every later publication.
  if (!CarriableName(clusterName) || !CarriableName(monitorName) || !MonitorConfigured(monitorName)) {
    ZUBLIB_Log(LOG_WARNING, "ZubAff(340.r862): Health report refused: monitor '%.128s' about cluster '%.128s' is not "
               "a monitor of this cluster.", monitorName, clusterName);
    return ERR_INVALID_PARAMETER;
  }
  std::string name = IsThisCluster(clusterName) ? std::string(g_pxCluster->szName) : clusterName;
  auto found = g_LocalHealthTable->entries.find(name);
  if (found == g_LocalHealthTable->entries.end()) {
    if (g_nLogLevel.load() > 0)
      ZUBLIB_Log(LOG_DEBUG, "ZubAff(344.r862): Connection to peer not known.  Ignoring health report.");
    return ERR_SUCCESS;
  }
  uint32_t eErr = ERR_SUCCESS;
  try {
    auto placed = found->second.reports.emplace(monitorName, HealthReport());
    HealthReport& report = placed.first->second;
    if (placed.second) report.monitorName = monitorName;
    report.timestamp = Now();
    if (!placed.second && report.indication == health) return ERR_SUCCESS;
    report.indication = health;
    eErr = PublishLocalTable();
  } catch (std::bad_alloc&) {
    eErr = ERR_NO_MEMORY;
  }
  ZUB_CHECK("ZubAff(402.r862):", ERR_SUCCESS == eErr);
  return eErr;
}

uint32_t RecvHealthTable(const char* xml) {
  std::lock_guard<std::recursive_mutex> lock(__aff_mutex);
  if (!g_bAffEnabled.load() || !g_Initialized.load() || !g_bMaster.load()) return ERR_SUCCESS;
  if (!xml) return ERR_INVALID_PARAMETER;
  HealthTable* table = XMLToHealthTable(xml);
  if (!table) return ERR_INVALID_PARAMETER;
  uint32_t eErr = ProcessHealthTable(table);
  ZUB_CHECK("ZubAff(254.r862):", ERR_SUCCESS == eErr);
  return eErr;
}

void CheckBuckets() {
  std::lock_guard<std::recursive_mutex> lock(__aff_mutex);
  if (!g_bAffEnabled.load() || g_ByzantineBucketMap.empty()) return;
  bool filling = false, complete = false;
  for (auto& b : g_ByzantineBucketMap) {
    CheckBucket(b.second.get());
    filling = filling || b.second->state == 1;
    complete = complete || b.second->state == 2 || b.second->state == 3;
  }
  // No election and no new round while any round still fills.
  if (filling) return;
  if (complete) {
    MasterElection();
    DumpBuckets();
  }
  CheckPendingDrops();
}

void TripBucketCheck() { g_cxBucketCheckTimer.m_bFireNow.store(1); }

std::string MasterPeerName() {
  std::lock_guard<std::recursive_mutex> lock(__aff_mutex);
  return g_MasterPeerName;
}

const void* LocalHealthTable() { return g_LocalHealthTable; }

std::string LocalHealthTableXML() {
  std::lock_guard<std::recursive_mutex> lock(__aff_mutex);
  if (!g_LocalHealthTable) return std::string();
  try {
    return HealthTableToXML(g_LocalHealthTable);
  } catch (std::exception&) {
    return std::string();
  }
}

}  // namespace ZubAff

uint32_t ZUBENG_UpdateClusterHealth(const char* clusterName, const char* monitorName, unsigned health) {
  return ZubAff::UpdateClusterHealth(clusterName, monitorName, health);
}
uint32_t ZUBENG_RecvHealthTable(const char* xml) { return ZubAff::RecvHealthTable(xml); }

extern "C" uint32_t ZUBSDK_UpdateClusterHealth(const char*, const char*, unsigned)
    __attribute__((alias("ZUBENG_UpdateClusterHealth")));
extern "C" uint32_t ZUBSDK_RecvHealthTable(const char*) __attribute__((alias("ZUBENG_RecvHealthTable")));
