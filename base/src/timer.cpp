// The thread timer. The wait is sliced so that a fire-now flag set without a
// wake-up is seen within a quarter second; a stop request wakes it at once.
#include "zub/zubtimer.h"

#include <cxxabi.h>

#include <cerrno>
#include <chrono>

#include "zub/zuberror.h"
#include "zub/zublog.h"

namespace {
constexpr std::chrono::milliseconds kSlice(250);
// The timer whose thread this is, so that Stop from a callback never joins
// its own thread.
thread_local const CZubTimer* t_pOwnTimer = nullptr;
}  // namespace

CZubTimer::CZubTimer()
    : m_hThread(0),
      m_pCondition(nullptr),
      m_pfnCallback(nullptr),
      m_uSeconds(0),
      m_bRunning(0),
      m_bStopRequested(0),
      m_bFireNow(0),
      m_eType(XTimerSpec::ONESHOT) {}

CZubTimer::~CZubTimer() { Stop(); }

bool CZubTimer::OnOwnThread() const { return t_pOwnTimer == this; }

uint32_t CZubTimer::Start(unsigned int seconds, XTimerSpec::ETYPE type, void (*callback)()) {
  return StartWith(seconds, type, callback, nullptr);
}

uint32_t CZubTimer::Start(unsigned int seconds, XTimerSpec::ETYPE type, pthread_cond_t* condition) {
  return StartWith(seconds, type, nullptr, condition);
}

uint32_t CZubTimer::StartWith(unsigned int seconds, XTimerSpec::ETYPE type, void (*callback)(),
                              pthread_cond_t* condition) {
  if (OnOwnThread()) return ZUBLIB_TranslateStdError(EDEADLK, "Timer(98.r862):");
  std::lock_guard<std::mutex> control(m_xControl);
  JoinLocked();
  m_pfnCallback = callback;
  m_pCondition = condition;
  m_uSeconds = seconds;
  m_eType = type;
  return StartLocked();
}

uint32_t CZubTimer::Start() {
  if (OnOwnThread()) return ZUBLIB_TranslateStdError(EDEADLK, "Timer(98.r862):");
  std::lock_guard<std::mutex> control(m_xControl);
  JoinLocked();
  return StartLocked();
}

uint32_t CZubTimer::StartLocked() {
  m_bStopRequested = 0;
  pthread_t thread;
  int rc = pthread_create(&thread, nullptr, &CZubTimer::DoTimer, this);
  if (rc != 0) {
    m_hThread = 0;
    return ZUBLIB_TranslateStdError(rc, "Timer(98.r862):");
  }
  m_hThread = thread;
  return ERR_SUCCESS;
}

void CZubTimer::Stop() {
  if (OnOwnThread()) {
    // From the callback: only ask. The thread is joined later from outside.
    m_bStopRequested = 1;
    return;
  }
  std::lock_guard<std::mutex> control(m_xControl);
  JoinLocked();
}

void CZubTimer::JoinLocked() {
  if (!m_hThread) return;
  {
    std::lock_guard<std::mutex> wait(m_xWaitLock);
    m_bStopRequested = 1;
  }
  m_xWake.notify_all();
  pthread_join(m_hThread, nullptr);
  m_hThread = 0;
}

void* CZubTimer::DoTimer(void* timer) {
  auto* self = static_cast<CZubTimer*>(timer);
  t_pOwnTimer = self;
  self->Run();
  return nullptr;
}

void CZubTimer::Run() {
  m_bRunning = 1;
  for (;;) {
    if (!Wait()) {
      m_bRunning = 0;
      return;
    }
    m_bFireNow = 0;
    Fire();
    m_bFireNow = 0;
    if (m_eType != XTimerSpec::PERIODIC) return;  // a one-shot timer stays "running"
  }
}

bool CZubTimer::Wait() {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(m_uSeconds);
  std::unique_lock<std::mutex> lock(m_xWaitLock);
  for (;;) {
    // A stop request wins over a pending fire-now: no callback starts after
    // Stop has begun.
    if (m_bStopRequested) return false;
    if (m_bFireNow) return true;
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return true;
    const Clock::duration left = deadline - now;
    m_xWake.wait_for(lock, left < kSlice ? left : Clock::duration(kSlice));
  }
}

void CZubTimer::Fire() {
  if (m_pCondition) {
    int rc = pthread_cond_signal(m_pCondition);
    if (rc != 0) ZUBLIB_TranslateStdError(rc, "Timer(189.r862):");
  }
  if (m_pfnCallback) {
    // Nothing may leave the timer thread; callbacks catch their own failures.
    try {
      m_pfnCallback();
    } catch (abi::__forced_unwind&) {
      throw;  // pthread_exit from the callback ends the thread as asked
    } catch (...) {
      ZUBLIB_Log(LOG_ERR, "Timer(194.r862): Timer callback threw an exception");
    }
  }
}
