// The turns of the engine's threads on the simulated clock.
#include "simturns.h"

#include <sched.h>

#include <chrono>

#include "zubeng/workqueue.h"

namespace zubsim {

namespace {
thread_local bool tl_bDriver = false;
}  // namespace

void CSimTurns::MarkDriver() { tl_bDriver = true; }

bool CSimTurns::OnWorker() { return !tl_bDriver; }

void CSimTurns::WorkerEnter() {
  if (!OnWorker()) return;
  std::unique_lock<std::mutex> lock(m_mutex);
  m_changed.wait(lock, [&] { return m_driving; });
}

void CSimTurns::WorkerSleep() {
  WorkerEnter();
  std::unique_lock<std::mutex> lock(m_mutex);
  XSleeper me{m_world.Now() + 1, ++m_order};
  // Every other item sleeps past this one's wake: the driver would move the
  // clock on and hand the turn straight back, so this item does it itself.
  bool first = Quiet(lock);
  for (const XSleeper* s : m_sleepers) first = first && s->wake > me.wake;
  if (first && m_due && m_due()) first = false;
  if (first) {
    lock.unlock();
    m_world.Advance(1);
    if (m_each) m_each();
    return;
  }
  m_sleepers.push_back(&me);
  m_changed.notify_all();
  m_changed.wait(lock, [&] { return me.go; });
}

bool CSimTurns::Quiet(std::unique_lock<std::mutex>&) {
  const unsigned running = OnWorker() ? 1 : 0;
  return g_cxWorkQueue.PriorityItems() == m_sleepers.size() + m_parked.size() + running;
}

void CSimTurns::Settle() {
  std::unique_lock<std::mutex> lock(m_mutex);
  // An item's end is not told here: it is looked for, the other threads
  // let run in between.
  for (unsigned spins = 0; !Quiet(lock); ++spins) {
    if (spins < 200) {
      lock.unlock();
      sched_yield();
      lock.lock();
    } else {
      m_changed.wait_for(lock, std::chrono::microseconds(100));
    }
  }
}

void CSimTurns::RunUntilDone() {
  bool wasDriving = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    wasDriving = m_driving;
    m_driving = true;
    m_changed.notify_all();
  }
  for (;;) {
    Settle();
    std::unique_lock<std::mutex> lock(m_mutex);
    if (g_cxWorkQueue.PriorityItems() == m_parked.size()) {
      m_driving = wasDriving;
      return;
    }
    XSleeper* next = nullptr;
    for (XSleeper* s : m_sleepers)
      if (s->wake <= m_world.Now() && (!next || s->wake < next->wake || (s->wake == next->wake && s->order < next->order)))
        next = s;
    if (next) {
      m_sleepers.remove(next);
      next->go = true;
      m_changed.notify_all();
      continue;
    }
    lock.unlock();
    m_world.Advance(1);
    if (m_each) m_each();
  }
}

CSimTurns::CAsking::CAsking(CSimTurns& turns) : m_turns(turns) {
  std::lock_guard<std::mutex> lock(m_turns.m_mutex);
  m_wasDriving = m_turns.m_driving;
  m_turns.m_driving = false;
}

CSimTurns::CAsking::~CAsking() {
  std::lock_guard<std::mutex> lock(m_turns.m_mutex);
  m_turns.m_driving = m_wasDriving;
  m_turns.m_changed.notify_all();
}

void CSimTurns::Park() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_parked.splice(m_parked.end(), m_sleepers);
}

void CSimTurns::Unpark() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_sleepers.splice(m_sleepers.end(), m_parked);
}

}  // namespace zubsim
