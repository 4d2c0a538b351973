// Placeholder bodies of the status engine while its units are written.
#include <time.h>

#include "zub/zublog.h"
#include "zubeng/status.h"

// The one engine object; each C entry point at the end of this file forwards to it.
CZubStatus g_cxStatus;

CStatusClock::~CStatusClock() = default;
// A signal ends the sleep early and the rest of the second is dropped, since no remainder is asked
// for.
void CStatusClock::SleepOneSecond() {
  struct timespec second = {1, 0};
  nanosleep(&second, nullptr);
}
void CStatusClock::Now(struct timeval* now) { gettimeofday(now, nullptr); }

// The clock every engine starts on and the one SetClock falls back to.
static CStatusClock s_systemClock;

// The mutex gets default attributes and is destroyed with the object.
CZubStatus::CZubStatus() : m_pClock(&s_systemClock) { pthread_mutex_init(&m_hMutex, nullptr); }
CZubStatus::~CZubStatus() { pthread_mutex_destroy(&m_hMutex); }
// Only the Shutdown flag is logged; the argument is ignored.
void CZubStatus::Dump(void*) const {
  ZUBLIB_Log(LOG_INFO, "Status(4132.r862): Shutdown: %d, ", Shutdown.load());
}
// Init and Deinit only flip m_bInitialized and report 0; no cache is read or freed.
uint32_t CZubStatus::Init() { m_bInitialized.store(1); return 0; }
uint32_t CZubStatus::Deinit() { m_bInitialized.store(0); return 0; }
void CZubStatus::NodeJoinHandler() {}
void CZubStatus::NodeLeaveHandler() {}
// Checks Shutdown once after each clock tick, so a stop is seen within one SleepOneSecond; with a
// clock set through SetClock, that clock sets the pace.
void CZubStatus::Timer() {
  for (;;) {
    m_pClock->SleepOneSecond();
    if (Shutdown.load()) {
      ZUBLIB_Log(LOG_INFO, "Status(244.r862): CZubStatus::Timer: Shutting down");
      return;
    }
  }
}
// A null clock restores the system clock, so m_pClock is never null.
void CZubStatus::SetClock(CStatusClock* clock) { m_pClock = clock ? clock : &s_systemClock; }
// From here on, the refresh, read, write and query members return fixed codes without touching
// their arguments or any engine state.
uint32_t CZubStatus::RefreshStatus() { return 1000; }
uint32_t CZubStatus::QueryRemotePeers() { return 1000; }
uint32_t CZubStatus::RefreshLocalCache(int, uint32_t, const char*, uint32_t) { return 1000; }
// Apart from Init and Deinit, the only member here that changes state: it sets TripNow, without
// taking the mutex.
uint32_t CZubStatus::ForceStatusUpdate() { TripNow.store(1); return 0; }
uint32_t CZubStatus::UpdatePeerData(const char*, _EZUBCONNSTATE) { return 1000; }
uint32_t CZubStatus::StatusWorkComplete(const char*) { return 1000; }
uint32_t CZubStatus::ReadClusterInfo(uint32_t) { return 1000; }
uint32_t CZubStatus::WriteClusterInfo() { return 1000; }
uint32_t CZubStatus::SetClusterInfo(const _XZUBCLUSTER*) { return 1000; }
uint32_t CZubStatus::DisableAff() { return 1000; }
uint32_t CZubStatus::ReadResourceInfo(const char*, uint32_t) { return 1000; }
uint32_t CZubStatus::WriteResourceInfo(const _XZUBRESOURCE*) { return 1000; }
uint32_t CZubStatus::SetResourceInfo(const _XZUBRESOURCE*) { return 1000; }
uint32_t CZubStatus::AddResource(const _XZUBRESOURCE*) { return 1000; }
uint32_t CZubStatus::UpdateResourceState(const char*, const char*, _EZUBRESSTATE) { return 1000; }
// Every resource event is accepted with 0 and nothing is done with it.
uint32_t CZubStatus::ResourceEventHandler(const VEK_RESOURCE*) { return 0; }
uint32_t CZubStatus::ProcessStatus(_XZUBSTATUS*) { return 1000; }
uint32_t CZubStatus::GetClusterInfo(_XZUBCLUSTER*) { return 1000; }
uint32_t CZubStatus::GetClusterData(_XZUBCLUSTERDATA*) { return 1023; }
uint32_t CZubStatus::GetResourceInfo(_XZUBRESOURCE*) { return 1003; }
uint32_t CZubStatus::GetResourceData(_XZUBRESOURCEDATA*) { return 1023; }
uint32_t CZubStatus::GetResourceData(const char*, _XZUBRESOURCESTATUS*) { return 1003; }
// Every peer reads as unknown, whatever its name.
_EZUBCONNSTATE CZubStatus::GetConnectionStatus(const char*) { return CONN_UNKNOWN; }
uint32_t CZubStatus::GetResourceState(const char*, int&) { return 1003; }
uint32_t CZubStatus::GetRules(_XZUBRULE**) { return 1000; }
uint32_t CZubStatus::GetMonitors(_XZUBMONITOR**) { return 1000; }
uint32_t CZubStatus::GetPeerNames(std::vector<std::string>*) { return 1000; }
uint32_t CZubStatus::GetStatus(_XZUBSTATUS*) { return 1000; }
uint32_t CZubStatus::SetBusyFlag(const char*) { return 1003; }
uint32_t CZubStatus::ClearBusyFlag(const char*) { return 1003; }
uint32_t CZubStatus::CheckBusyFlag(const char*, bool&) { return 1003; }
// The script key members return the same fixed code as the resource lookups, for any arguments.
uint32_t CZubStatus::CreateScriptAuthKey(const _XZUBGUID*, _XZUBGUID*) { return 1003; }
uint32_t CZubStatus::ClearScriptAuthKey(const _XZUBGUID*) { return 1003; }
uint32_t CZubStatus::GetScriptCredentials(const _XZUBGUID*, const _XZUBGUID*, std::string&, std::string&) { return 1003; }
uint32_t CZubStatus::GetScriptUrlAndNS(const _XZUBGUID*, std::string&, std::string&) { return 1003; }
// No name counts as this cluster, "." included.
bool ZUBENG_IsThisCluster(const char*) { return false; }
extern "C" {
uint32_t ZUBENG_GetStatus(const char*, _XZUBSTATUS*) { return 1000; }
// These forward to g_cxStatus, so callers get the fixed codes above.
uint32_t ZUBLIB_SetClusterInfo(const _XZUBCLUSTER* c) { return g_cxStatus.SetClusterInfo(c); }
uint32_t ZUBLIB_DisableAff(void) { return g_cxStatus.DisableAff(); }
uint32_t ZUBLIB_SetResourceInfo(const _XZUBRESOURCE* r) { return g_cxStatus.SetResourceInfo(r); }
uint32_t ZUBLIB_GetRules(_XZUBRULE** r) { return g_cxStatus.GetRules(r); }
uint32_t ZUBLIB_GetMonitors(_XZUBMONITOR** m) { return g_cxStatus.GetMonitors(m); }
}
