// Device scan: one thread that rescans the node's devices for all callers.
// The scan thread and the requests it gathers into one scan.
#include "zubeng/scanhandler.h"

#include <errno.h>
#include <time.h>

#include <exception>

#include "zub/zuberror.h"
#include "zub/zublog.h"
#include "zub/zubtrace.h"
#include "zubeng/errors.h"
#include "zubeng/settings.h"
#include "zubeng/vekhandle.h"

CScanHandler g_cxScanHandler;

namespace {
// Requests that come within this pause after the first share its scan.
constexpr unsigned kGatherSeconds = 3;

class CListLock {
 public:
  explicit CListLock(pthread_mutex_t* mutex) : m_pMutex(mutex) { pthread_mutex_lock(m_pMutex); }
  ~CListLock() { pthread_mutex_unlock(m_pMutex); }
  CListLock(const CListLock&) = delete;
  CListLock& operator=(const CListLock&) = delete;

 private:
  pthread_mutex_t* m_pMutex;
};

void Release(std::list<XZUBSCANINFO>& requests) {
  for (const XZUBSCANINFO& r : requests) sem_post(r.pEvent);
  requests.clear();
}
}  // namespace

CScanHandler::CScanHandler() : m_hThread(0), m_bShuttingDown(false) {
  sem_init(&m_hScanEvent, 0, 0);
  pthread_mutex_init(&m_hMutex, nullptr);
  pthread_condattr_t attributes;
  pthread_condattr_init(&attributes);
  pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
  pthread_cond_init(&m_hStop, &attributes);
  pthread_condattr_destroy(&attributes);
}

CScanHandler::~CScanHandler() {
  if (m_hThread) Deinit();
  pthread_cond_destroy(&m_hStop);
  pthread_mutex_destroy(&m_hMutex);
  sem_destroy(&m_hScanEvent);
}

void CScanHandler::Dump(void*) const {
  ZUBLIB_Log(LOG_INFO, "ScanHandler(308.r862): Scan Thread ID: %lu, Shutting Down: %d\n",
             static_cast<unsigned long>(m_hThread), m_bShuttingDown.load() ? 1 : 0);
  ZUBLIB_Log(LOG_INFO, "ScanHandler(314.r862): Scan Event: %p, Mutex: %p\n",
             static_cast<const void*>(&m_hScanEvent), static_cast<const void*>(&m_hMutex));
  pthread_mutex_t* mutex = const_cast<pthread_mutex_t*>(&m_hMutex);
  CListLock lock(mutex);
  ZUBLIB_Log(LOG_INFO, "ScanHandler(320.r862): Scan Info List: %p, Notify Count: %d\n",
             static_cast<const void*>(&m_lPending), static_cast<int>(m_lPending.size()));
  if (m_lPending.empty()) return;
  ZUBLIB_Log(LOG_INFO, "ScanHandler(327.r862): Notification Events:\n");
  for (const XZUBSCANINFO& r : m_lPending)
    ZUBLIB_Log(LOG_INFO, "ScanHandler(336.r862): Event: %p, Rebuild Tmx: %d\n", static_cast<void*>(r.pEvent),
               r.bRebuild ? 1 : 0);
}

uint32_t CScanHandler::Init() {
  {
    CListLock lock(&m_hMutex);
    if (m_hThread) return ERR_SUCCESS;
    m_bShuttingDown = false;
  }
  pthread_t thread;
  int rc = pthread_create(&thread, nullptr, ScanHandlerProc, this);
  if (rc != 0) return ZUBLIB_TranslateStdError(rc, "ScanHandler(93.r862):");
  CListLock lock(&m_hMutex);
  m_hThread = thread;
  return ERR_SUCCESS;
}

uint32_t CScanHandler::Deinit() {
  pthread_t thread;
  {
    CListLock lock(&m_hMutex);
    // From here on Scan returns at once: nothing would serve a new request.
    m_bShuttingDown = true;
    pthread_cond_broadcast(&m_hStop);
    thread = m_hThread;
  }
  sem_post(&m_hScanEvent);
  if (thread) pthread_join(thread, nullptr);
  CListLock lock(&m_hMutex);
  m_hThread = 0;
  Release(m_lPending);
  return ERR_SUCCESS;
}

uint32_t CScanHandler::Scan(bool rebuild) {
  sem_t done;
  if (sem_init(&done, 0, 0) != 0) return ERR_SUCCESS;
  {
    CListLock lock(&m_hMutex);
    if (m_bShuttingDown) {
      sem_destroy(&done);
      return ERR_SUCCESS;
    }
    try {
      m_lPending.push_back({&done, rebuild});
    } catch (std::exception&) {
      // Without room to wait for a scan, go on without one.
      sem_destroy(&done);
      return ERR_SUCCESS;
    }
  }
  sem_post(&m_hScanEvent);
  while (sem_wait(&done) != 0 && errno == EINTR) {
  }
  sem_destroy(&done);
  return ERR_SUCCESS;
}

void* CScanHandler::ScanHandlerProc(void* handler) {
  try {
    static_cast<CScanHandler*>(handler)->ScanHandler();
  } catch (std::exception& e) {
    ZUBLIB_Log(LOG_ERR, "ScanHandler(182.r862): Scan thread ended: %s", e.what());
  } catch (...) {
    ZUBLIB_Log(LOG_ERR, "ScanHandler(182.r862): Scan thread ended");
  }
  return nullptr;
}

bool CScanHandler::Pause(unsigned seconds) {
  struct timespec until;
  clock_gettime(CLOCK_MONOTONIC, &until);
  until.tv_sec += seconds;
  CListLock lock(&m_hMutex);
  while (!m_bShuttingDown && pthread_cond_timedwait(&m_hStop, &m_hMutex, &until) != ETIMEDOUT) {
  }
  return !m_bShuttingDown;
}

void CScanHandler::ScanHandler() {
  const unsigned delay = g_cxSettings.GetUInt32Setting("scanForNewDevicesDelay");
  std::list<XZUBSCANINFO> batch;
  for (;;) {
    while (sem_wait(&m_hScanEvent) != 0 && errno == EINTR) {
    }
    if (m_bShuttingDown) break;
    {
      // Each request posts once: a request already served leaves a wake-up
      // that finds nothing.
      CListLock lock(&m_hMutex);
      if (m_lPending.empty()) continue;
    }
    if (!Pause(kGatherSeconds)) break;
    bool rebuild = false;
    {
      CListLock lock(&m_hMutex);
      batch.splice(batch.end(), m_lPending);
    }
    for (const XZUBSCANINFO& r : batch) rebuild = rebuild || r.bRebuild;
    ZUBLIB_Log(LOG_INFO, "ScanHandler(231.r862): Scanning for new devices.  Delay: %d, Rebuild Tmx: %d",
               static_cast<int>(delay), rebuild ? 1 : 0);
    _VEK_RETURN rc = VEK_ScanForNewDevices(g_hVekLib);
    uint32_t eErr = ZUBLIB_TranslateVekError(rc, "ScanHandler(258.r862):");
    ZUB_CHECK("ScanHandler(266.r862):", ERR_SUCCESS == eErr);
    // The devices take a while to settle after a scan; at shutdown the
    // callers need not wait for that.
    if (eErr == ERR_SUCCESS && delay > 0) Pause(delay);
    if (rebuild) VEK_Rebuild_Database(g_hVekLib);
    Release(batch);
  }
  ZUBLIB_Log(LOG_INFO, "ScanHandler(180.r862): Shutting down scan thread.");
  // Requests still pending are released by Deinit once the thread has ended.
}
