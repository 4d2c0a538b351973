// Status engine: the node's cache of cluster, resource and peer records, and how it is kept current.
// The status engine's object, its clock, its lifecycle around membership and
// the small helpers its units share.
#include <stdlib.h>
#include <time.h>

#include <exception>
#include <list>

#include "zubaff/failover.h"
#include "statusinternal.h"
#include "zub/zuberror.h"
#include "zub/zubrecordops.h"
#include "zubeng/directory.h"
#include "zubeng/errors.h"
#include "zubeng/registration.h"
#include "zubeng/vekhandle.h"

CStatusClock::~CStatusClock() = default;

void CStatusClock::SleepOneSecond() {
  // A signal cuts the sleep short, so a shutdown request is seen at once.
  struct timespec second = {1, 0};
  nanosleep(&second, nullptr);
}

void CStatusClock::Now(struct timeval* now) { gettimeofday(now, nullptr); }

namespace {
// The default clock; TestClock tells whether another one is set by comparing against this object's
// address.
CStatusClock s_cxSystemClock;
}  // namespace

CZubStatus g_cxStatus;

// The mutex gets default attributes; the cache pointers start without records.
CZubStatus::CZubStatus() : m_pClock(&s_cxSystemClock) { pthread_mutex_init(&m_hMutex, nullptr); }

// Frees whatever cluster record and resource list are still cached, without taking the mutex.
CZubStatus::~CZubStatus() {
  if (m_pxCluster) ZUBLIB_FreeClusterData(m_pxCluster);
  if (m_pxResources) ZUBLIB_FreeResourceData(m_pxResources, 1);
  pthread_mutex_destroy(&m_hMutex);
}

// A null clock restores the system clock, so m_pClock is never null.
void CZubStatus::SetClock(CStatusClock* clock) { m_pClock = clock ? clock : &s_cxSystemClock; }

// True once SetClock has installed some other clock, such as a test clock.
bool CZubStatus::TestClock() const { return m_pClock != &s_cxSystemClock; }

void CZubStatus::Dump(void*) const {
  ZUBLIB_Log(LOG_INFO, "Status(4131.r862): Mutex Addr: %p, ", static_cast<const void*>(&m_hMutex));
  ZUBLIB_Log(LOG_INFO, "Status(4132.r862): Shutdown: %d, ", Shutdown.load());
  ZUBLIB_Log(LOG_INFO, "Status(4133.r862): TripNow: %d\n", TripNow.load());
  ZUBLIB_Log(LOG_INFO, "Status(4134.r862): FirstTime: %d, ", FirstTime.load());
  ZUBLIB_Log(LOG_INFO, "Status(4135.r862): RefreshCache: %d\n", RefreshCache.load());
  ZUBLIB_Log(LOG_INFO, "Status(4145.r862): \n***** ZUB GLOBALS *****\n");
  // The three globals are read into local strings and logged from those copies.
  CDsmlString name = g_strClusterName, ip = g_strClusterIPAddress, dn = g_strClusterDN;
  ZUBLIB_Log(LOG_INFO, "Status(4146.r862): Cluster name: %s, ", name.GetString());
  ZUBLIB_Log(LOG_INFO, "Status(4147.r862): IP: %s\n", ip.GetString());
  ZUBLIB_Log(LOG_INFO, "Status(4148.r862): DN: %s\n", dn.GetString());
  ZUBLIB_Log(LOG_INFO, "Status(4149.r862): Member: %d, ", g_bMember.load());
  ZUBLIB_Log(LOG_INFO, "Status(4150.r862): Master: %d, ", g_bMaster.load());
  ZUBLIB_Log(LOG_INFO, "Status(4151.r862): VEK Handle: 0x%p\n", static_cast<void*>(g_hVekLib));
  ZUBLIB_Log(LOG_INFO, "Status(4152.r862): AFF Enabled: %d\n", ZubAff::g_bAffEnabled.load());
  ZUBLIB_Log(LOG_INFO, "Status(4153.r862): AFF Initialized: %d\n", ZubAff::g_Initialized.load());
  ZUBLIB_Log(LOG_INFO, "Status(4154.r862): AFF Master Peer: %s\n", ZubAff::MasterPeerName().c_str());
  ZUBLIB_Log(LOG_INFO, "Status(4155.r862): AFF Local Health Table: 0x%p\n", ZubAff::LocalHealthTable());
}

// The flag is set before the lock is taken, and success is reported even when the lock fails.
uint32_t CZubStatus::Init() {
  m_bInitialized.store(1);
  // Under the mutex like every other way into failover from here, so that a
  // leave on the membership thread cannot free the record meanwhile.
  CStatusLock lock(*this);
  // Failover hears of the cluster only when a record is cached, for example after a join.
  if (lock && m_pxCluster) ZubAff::ClusterChanged(&m_pxCluster->xCluster);
  return ERR_SUCCESS;
}

uint32_t CZubStatus::Deinit() {
  // The cache is freed under the mutex before the flag is cleared.
  NodeLeaveHandler();
  m_bInitialized.store(0);
  return ERR_SUCCESS;
}

void CZubStatus::NodeJoinHandler() {
  // Names are fetched before the mutex is taken; on failure the list is emptied, so only the
  // cluster record is read.
  std::list<XZUBRESOURCENAME> names;
  uint32_t rc = ZUBENG_GetResourceNames(&names, false);
  if (rc != ERR_SUCCESS) {
    ZUBLIB_Log(LOG_ERR, "Status(1361.r862): Error getting resource names: %d", rc);
    names.clear();
  }
  CStatusLock lock(*this);
  // If the cluster record cannot be read, no resources are read either.
  if (!lock || ReadClusterInfo(0) != ERR_SUCCESS) return;
  try {
    // The first resource that fails to read stops the loop; resources read before it stay cached.
    for (const XZUBRESOURCENAME& name : names)
      if (ReadResourceInfo(name.szName, 0) != ERR_SUCCESS) break;
  } catch (std::exception& e) {
    // The exception is translated for its log line only; the handler has no result to give.
    ZUBENG_TranslateStdException(e, "Status(1393.r862):");
  }
}

void CZubStatus::NodeLeaveHandler() {
  CStatusLock lock(*this);
  // If the lock fails, the cache stays as it is.
  if (!lock) return;
  if (m_pxCluster) ZUBLIB_FreeClusterData(m_pxCluster);
  // Cleared so that FindPeerStatus and the other readers see that there is no cluster.
  m_pxCluster = nullptr;
  ReleaseResources();
}

// Called with the mutex held; the index is cleared before the list it points into is freed.
void CZubStatus::ReleaseResources() {
  m_xResourceIndex.clear();
  if (m_pxResources) ZUBLIB_FreeResourceData(m_pxResources, 1);
  m_pxResources = nullptr;
}

uint32_t CZubStatus::ForceStatusUpdate() {
  CStatusLock lock(*this);
  // If the lock fails, TripNow is left untouched.
  if (!lock) return ERR_LOCK;
  ZUB_STATUS_DEBUG("Status(1182.r862): Forcing status update");
  TripNow.store(1);
  return ERR_SUCCESS;
}

// The caller holds the mutex. The search is a linear, case-insensitive match on the name, and it
// returns null when no cluster is cached or no peer matches.
_XZUBPEERSTATUS* CZubStatus::FindPeerStatus(const char* name) {
  if (!m_pxCluster) return nullptr;
  for (_XZUBPEERSTATUS* p = m_pxCluster->pPeerStatus; p; p = p->pNext)
    if (ZubStatus::SameName(p->szName, name)) return p;
  return nullptr;
}

bool ZUBENG_IsThisCluster(const char* name) {
  if (!name) return false;
  // "." always means this cluster; any other name matches only once a cluster name is set, because
  // an empty own name matches nothing.
  if (strcmp(name, ".") == 0) return true;
  CDsmlString own = g_strClusterName;
  return own.GetLength() > 0 && zub::SameName(name, own.GetString());
}

uint32_t ZubStatus::Number(const CDsmlAttribute& attribute) {
  if (attribute.Size() == 0) return 0;
  CDsmlString value = attribute.GetStringValue();
  char* end = nullptr;
  unsigned long long n = strtoull(value.GetString(), &end, 10);
  // "42" gives 42; "12x" gives 12, since parsing stops at x; "abc" and "4294967296" give 0; "-1"
  // wraps to a huge unsigned value, which is over the limit, so it also gives 0.
  return end == value.GetString() || n > 0xFFFFFFFFull ? 0 : static_cast<uint32_t>(n);
}

std::string ZubStatus::Decimal(uint32_t value) { return std::to_string(value); }

void ZubStatus::ResourceDN(char (&field)[ZUB_DN_SIZE], const char* name) {
  CDsmlString cluster = g_strClusterDN;
  // The name is escaped by ZUBENG_EscapeDNValue, and SetName cuts the result to ZUB_DN_SIZE-1
  // characters.
  std::string dn = "cn=" + ZUBENG_EscapeDNValue(name) + "," + cluster.GetString();
  SetName(field, dn.c_str());
}

bool ZubStatus::HasValue(const CDsmlAttribute& attribute, const char* value) {
  // Each value is compared without regard to case; an attribute with no values gives false.
  for (const CDsmlString& v : attribute.GetStringValueArray())
    if (SameName(v.GetString(), value)) return true;
  return false;
}

std::string ZubStatus::ClusterName() {
  // Read from the global on each call, and returned as an owned std::string.
  CDsmlString name = g_strClusterName;
  return name.GetString();
}
