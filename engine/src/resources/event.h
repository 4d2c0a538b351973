// Resources: a resource's online and offline through the cluster services, and resource queries.
// The event a resource-control work item waits on until the resource watch
// releases it: a process-private counting semaphore, owned by the waiter.
#pragma once

#include <semaphore.h>

class CStatusClock;

class CEvent {
 public:
  CEvent();
  ~CEvent();
  CEvent(const CEvent&) = delete;
  CEvent& operator=(const CEvent&) = delete;

  // Releases one wait (now or the next one).
  void Signal();
  // Waits until the event is signalled or `seconds` have passed (0: no
  // limit); an interrupted wait goes on. True when it was signalled.
  bool Wait(unsigned seconds);

  // Times the limited waits by a test's clock, looking once per second of
  // it (null: the system's monotonic clock again). Tests only, while no
  // work item waits.
  static void SetClock(CStatusClock* clock);
  // That clock; null for the system's.
  static CStatusClock* TestClock();

 private:
  sem_t m_hSemaphore;
};
