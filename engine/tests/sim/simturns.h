// The engine's threads take turns: the thread that asked (the test's own or
// the engine's normal thread) drives the simulated clock, and the priority
// work items it set off (an online's or offline's item, the watch's pushes)
// each run until they sleep on that clock or end, one at a time, woken in
// the order of their wake times. A seed then replays the same on any load.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>

#include "simworld.h"

namespace zubsim {

class CSimTurns {
 public:
  explicit CSimTurns(CSimWorld& world) : m_world(world) {}

  // The calling thread drives (the test's thread, the normal pool's); any
  // other is a priority worker of the engine.
  static void MarkDriver();
  static bool OnWorker();

  // After each second the driver moves on: what the services tell the engine then.
  void SetEachSecond(std::function<void()> each) { m_each = std::move(each); }
  // Whether the driver has something to do at the next second (then a
  // sleeping item leaves moving the clock to it).
  void SetDriverDue(std::function<bool()> due) { m_due = std::move(due); }

  // A worker that calls into the group waits until the thread that asked
  // is done asking and drives (an item starts as soon as it is queued).
  void WorkerEnter();
  // A worker sleeps one second of the clock: it waits for its turn.
  void WorkerSleep();
  // Waits until every priority item has ended or sleeps on the clock.
  void Settle();
  // Drives the clock until every priority item has ended (the parked ones aside).
  void RunUntilDone();
  // The items asleep now stay asleep (nobody wakes them, RunUntilDone
  // does not wait for them) until Unpark: another cluster's request runs
  // meanwhile (simrace.cpp).
  void Park();
  void Unpark();

  // While one lives, the thread that drives asks an entry of the engine:
  // the items the entry queues wait for its answer (and RunUntilDone), also
  // when it asks from a second it drives already (a race's online), where
  // they would otherwise move the clock while the entry still runs, as far
  // as the threads' timing lets them.
  class CAsking {
   public:
    explicit CAsking(CSimTurns& turns);
    ~CAsking();
    CAsking(const CAsking&) = delete;
    CAsking& operator=(const CAsking&) = delete;

   private:
    CSimTurns& m_turns;
    bool m_wasDriving;
  };

 private:
  struct XSleeper {
    int64_t wake;
    uint64_t order;
    bool go = false;
  };
  // The items that are neither asleep nor ended (the caller's own, if it is one).
  bool Quiet(std::unique_lock<std::mutex>& lock);

  CSimWorld& m_world;
  std::function<void()> m_each;
  std::function<bool()> m_due;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::list<XSleeper*> m_sleepers;
  std::list<XSleeper*> m_parked;
  uint64_t m_order = 0;
  bool m_driving = false;
};

}  // namespace zubsim
