// Resources: a resource's online and offline through the cluster services, and resource queries.
// The watch event: a semaphore waited on against the monotonic clock or a test's clock.
#include "event.h"

#include <errno.h>
#include <sys/time.h>
#include <time.h>

#include <atomic>

#include "zubeng/status.h"

namespace {
std::atomic<CStatusClock*> s_pTestClock{nullptr};
}  // namespace

CEvent::CEvent() {
  // A private semaphore with value 0 cannot fail to initialise.
  sem_init(&m_hSemaphore, 0, 0);
}

CEvent::~CEvent() { sem_destroy(&m_hSemaphore); }

void CEvent::SetClock(CStatusClock* clock) { s_pTestClock.store(clock); }

CStatusClock* CEvent::TestClock() { return s_pTestClock.load(); }

void CEvent::Signal() { sem_post(&m_hSemaphore); }

bool CEvent::Wait(unsigned seconds) {
  if (seconds == 0) {
    while (sem_wait(&m_hSemaphore) != 0)
      if (errno != EINTR) return false;
    return true;
  }
  if (CStatusClock* clock = s_pTestClock.load()) {
    struct timeval start, now;
    clock->Now(&start);
    for (;;) {
      if (sem_trywait(&m_hSemaphore) == 0) return true;
      clock->Now(&now);
      if (now.tv_sec - start.tv_sec >= static_cast<time_t>(seconds)) return false;
      clock->SleepOneSecond();
    }
  }
  // Against the monotonic clock, so that a change of the time of day
  // neither shortens nor stretches the wait.
  struct timespec until;
  clock_gettime(CLOCK_MONOTONIC, &until);
  until.tv_sec += seconds;
  while (sem_clockwait(&m_hSemaphore, CLOCK_MONOTONIC, &until) != 0)
    if (errno != EINTR) return false;
  return true;
}
