/* CZubTimer: runs a function (or signals a condition) after a number of
 * seconds on a thread of its own, once or periodically, and can be made to
 * fire at once by setting m_bFireNow from any thread.
 *
 * Stop never interrupts a running callback (callbacks hold locks): it asks
 * the thread to end, wakes its wait and joins it after the callback has
 * returned. Called from the timer's own callback, Stop only asks: the thread
 * ends when the callback returns and the next Stop, Start or the destructor
 * on another thread joins it. A timer must not be destroyed, nor restarted,
 * from its own callback. */
#ifndef ZUB_ZUBTIMER_H
#define ZUB_ZUBTIMER_H

#include <pthread.h>
#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

struct XTimerSpec {
  enum ETYPE : int32_t {
    ONESHOT = 0,
    PERIODIC = 1,
  };
};

class CZubTimer {
 public:
  CZubTimer();
  ~CZubTimer();
  CZubTimer(const CZubTimer&) = delete;
  CZubTimer& operator=(const CZubTimer&) = delete;

  /* Stops an earlier thread, stores the interval, the type and the callback
   * (or the condition to signal) and starts the thread. 0, or a status code
   * (thread creation failed, or called from the timer's own callback). */
  uint32_t Start(unsigned int seconds, XTimerSpec::ETYPE type, void (*callback)());
  uint32_t Start(unsigned int seconds, XTimerSpec::ETYPE type, pthread_cond_t* condition);
  /* Starts the thread with the stored settings. */
  uint32_t Start();
  /* Ends the thread and joins it; nothing when none was started. */
  void Stop();

  /* Public state, in this order; all zero after construction. The three
   * flags are atomic bytes that other threads may set without a lock. */
  pthread_t m_hThread;             /* zero when no thread is started */
  pthread_cond_t* m_pCondition;    /* signalled on expiry, or NULL */
  void (*m_pfnCallback)();         /* called on expiry on the timer thread, or NULL */
  uint32_t m_uSeconds;             /* the interval, read again for every period */
  std::atomic<uint8_t> m_bRunning; /* set by the thread; cleared when it ends through Stop */
  std::atomic<uint8_t> m_bStopRequested;
  std::atomic<uint8_t> m_bFireNow; /* ends the current wait: the timer fires */
  XTimerSpec::ETYPE m_eType;

 private:
  static void* DoTimer(void* timer);
  void Run();
  bool Wait();  // false when the stop was requested
  void Fire();
  bool OnOwnThread() const;
  void JoinLocked();
  uint32_t StartLocked();
  // Either the callback or the condition.
  uint32_t StartWith(unsigned int seconds, XTimerSpec::ETYPE type, void (*callback)(), pthread_cond_t* condition);

  std::mutex m_xControl;          // serialises Start and Stop from other threads
  std::mutex m_xWaitLock;         // guards the wait against a lost wake-up
  std::condition_variable m_xWake;
};

#endif
