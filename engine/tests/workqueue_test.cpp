#include "zubeng/workqueue.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "core/shutdownflag.h"
#include "worktest.h"

using namespace worktest;

namespace {

// One thread in each pool, and no more.
Settings OneThreadPerPool() {
  return Settings({{"initialNormalThreads", "1"},
                   {"initialPriorityThreads", "1"},
                   {"minimumPriorityThreads", "1"},
                   {"maximumPriorityThreads", "1"}});
}

class WorkQueueTest : public ::testing::Test {
 protected:
  void TearDown() override {
    queue.Deinit();
    ZubEng::ClearShutdownRequest();
  }
  bool Add(uint32_t priority, int id, Gate* gate = nullptr, std::function<void()> body = nullptr) {
    auto* work = new TestWork(priority, id, &rec, gate, std::move(body));
    if (queue.AddWork(work)) return true;
    delete work;
    return false;
  }
  // Grows the priority pool with items that wait at `gate`, each queued once
  // the one before runs, so that every new item finds the pool busy.
  void AddBusyPriorityItems(int count, Gate* gate, int firstId) {
    for (int id = firstId; id < firstId + count; ++id) {
      ASSERT_TRUE(Add(10, id, gate));
      ASSERT_TRUE(rec.WaitStartedId(id));
    }
  }
  // Starts the queue (one thread per pool) with items 0 (normal) and 1
  // (priority) holding both threads at `gate`.
  void HoldBothPools(Gate* gate) {
    ASSERT_TRUE(queue.Init());
    ASSERT_TRUE(Add(50, 0, gate));
    ASSERT_TRUE(Add(10, 1, gate));
    ASSERT_TRUE(rec.WaitStartedId(0));
    ASSERT_TRUE(rec.WaitStartedId(1));
  }
  Stats Counts() { return ReadStats(queue, log); }

  zubtest::LogCapture log;
  Recorder rec;
  CWorkQueue queue;
};

// Items queued while the only normal thread is busy run by priority, equal
// priorities in their order of arrival (aging across arrivals: worklist_test).
TEST_F(WorkQueueTest, NormalPoolRunsByPriorityThenArrival) {
  struct Case {
    std::vector<uint32_t> priorities;
    std::vector<int> order;  // indexes into priorities, in the order they must run
  };
  const Case cases[] = {
      {{50, 50, 80}, {0, 1, 2}},
      {{90, 60, 50, 60, 55, 4000000000u}, {2, 4, 1, 3, 0, 5}},
  };
  Settings settings({{"initialNormalThreads", "1"}, {"initialPriorityThreads", "1"}});
  ASSERT_TRUE(queue.Init());
  int base = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(base);
    Gate gate;
    ASSERT_TRUE(Add(50, base + 99, &gate));
    ASSERT_TRUE(rec.WaitStartedId(base + 99));
    for (size_t i = 0; i < c.priorities.size(); ++i) {
      ASSERT_TRUE(Add(c.priorities[i], base + static_cast<int>(i)));
    }
    size_t before = rec.Ran().size();
    gate.Open();
    ASSERT_TRUE(rec.WaitRan(before + 1 + c.priorities.size()));
    std::vector<int> ran = rec.Ran();
    std::vector<int> got(ran.begin() + static_cast<long>(before) + 1, ran.end());
    std::vector<int> expected;
    for (int i : c.order) expected.push_back(base + i);
    EXPECT_EQ(got, expected);
    base += 100;
  }
}

// Below 50 an item goes to the priority pool, from 50 on to the normal pool:
// with one pool held up, only the other pool's items run.
TEST_F(WorkQueueTest, PoolsSplitAtFifty) {
  struct Case {
    uint32_t blocker;             // priority of the item that holds its pool
    std::vector<uint32_t> other;  // run although the blocker's pool is held
    std::vector<uint32_t> same;   // wait for the blocker
  };
  const Case cases[] = {
      {50, {0, 49}, {50, 4000000000u}},
      {49, {50, 51}, {0, 48}},
  };
  Settings settings = OneThreadPerPool();
  ASSERT_TRUE(queue.Init());
  int id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blocker);
    Gate gate;
    int blocker = id++;
    ASSERT_TRUE(Add(c.blocker, blocker, &gate));
    ASSERT_TRUE(rec.WaitStartedId(blocker));
    std::vector<int> sameIds;
    for (uint32_t p : c.same) {
      sameIds.push_back(id);
      ASSERT_TRUE(Add(p, id++));
    }
    for (uint32_t p : c.other) {
      int otherId = id;
      ASSERT_TRUE(Add(p, id++));
      EXPECT_TRUE(rec.WaitStartedId(otherId)) << "priority " << p;
    }
    for (int s : sameIds) {
      auto started = rec.Started();
      EXPECT_EQ(std::find(started.begin(), started.end(), s), started.end()) << "item " << s;
    }
    gate.Open();
    for (int s : sameIds) EXPECT_TRUE(rec.WaitStartedId(s));
  }
}

// While every priority thread is busy, a new priority item starts one more
// thread, up to the maximum; at the maximum the item waits for a free thread.
TEST_F(WorkQueueTest, PriorityPoolGrowsToMaximum) {
  Settings settings({{"initialNormalThreads", "1"},
                     {"initialPriorityThreads", "1"},
                     {"minimumPriorityThreads", "1"},
                     {"maximumPriorityThreads", "3"}});
  ASSERT_TRUE(queue.Init());
  EXPECT_EQ(Counts().priority, 1u);
  Gate gate;
  AddBusyPriorityItems(3, &gate, 0);
  Stats s = Counts();
  EXPECT_EQ(s.priority, 3u);
  EXPECT_EQ(s.active, 3u);
  EXPECT_EQ(s.threads, 4u);

  ASSERT_TRUE(Add(10, 3));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(Counts().priority, 3u);
  EXPECT_EQ(rec.Started().size(), 3u) << "the fourth item must wait at the maximum";
  gate.Open();
  EXPECT_TRUE(rec.WaitRan(4));
}

// An idle pool shrinks by one thread per queued priority item while at least
// "idlePriorityThreshold" threads are idle and more than the minimum remain;
// the item that caused the retirement still runs.
TEST_F(WorkQueueTest, IdlePriorityThreadsRetireDownToMinimum) {
  struct Case {
    int grow;          // busy items that grow the pool (threads = max(grow, 1))
    const char* threshold;
    const char* minimum;
    std::vector<unsigned> after;  // priority threads after each further item
  };
  const Case cases[] = {
      {2, "3", "1", {2, 2}},        // two idle, threshold 3: nobody retires
      {3, "3", "1", {2, 2}},        // three idle: one retires, then two stay
      {5, "2", "2", {4, 3, 2, 2}},  // down to the minimum, never below it
  };
  int id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.grow);
    CWorkQueue q;
    Settings settings({{"initialNormalThreads", "1"},
                       {"initialPriorityThreads", "1"},
                       {"minimumPriorityThreads", c.minimum},
                       {"maximumPriorityThreads", "20"},
                       {"idlePriorityThreshold", c.threshold}});
    ASSERT_TRUE(q.Init());
    {
      Gate gate;
      for (int i = 0; i < c.grow; ++i, ++id) {
        auto* w = new TestWork(10, id, &rec, &gate);
        ASSERT_TRUE(q.AddWork(w));
        ASSERT_TRUE(rec.WaitStartedId(id));
      }
      gate.Open();
      ASSERT_TRUE(WaitStats(q, log, [](const Stats& s) { return s.active == 0; }));
    }
    EXPECT_EQ(ReadStats(q, log).priority, static_cast<unsigned>(c.grow));
    for (unsigned expected : c.after) {
      int item = id++;
      ASSERT_TRUE(q.AddWork(new TestWork(10, item, &rec)));
      ASSERT_TRUE(rec.WaitStartedId(item));
      // The retired thread leaves the thread list on its own.
      EXPECT_TRUE(WaitStats(q, log, [&](const Stats& s) {
        return s.active == 0 && s.toRemove == 0 && s.priority == expected &&
               s.threads == expected + 1;
      })) << "expected " << expected << " priority threads";
    }
    q.Deinit();
  }
}

// Deinit stops the threads after their current items, destroys the queued
// items without running them, and the queue refuses work from then on.
TEST_F(WorkQueueTest, DeinitDiscardsQueuedItemsAndRefusesNewOnes) {
  Settings settings = OneThreadPerPool();
  Gate gate;
  ASSERT_NO_FATAL_FAILURE(HoldBothPools(&gate));
  for (int id = 2; id < 7; ++id) ASSERT_TRUE(Add(id % 2 ? 20 : 60, id));

  std::thread stopper([&] { EXPECT_TRUE(queue.Deinit()); });
  // Shutdown is under way once AddWork refuses; the refused item stays ours.
  EXPECT_TRUE(WaitUntil([&] { return queue.IsShuttingDown(); }));
  auto* late = new TestWork(10, 100, &rec);
  EXPECT_FALSE(queue.AddWork(late));
  delete late;
  gate.Open();
  stopper.join();

  std::vector<int> ran = rec.Ran();
  std::sort(ran.begin(), ran.end());
  EXPECT_EQ(ran, (std::vector<int>{0, 1})) << "only the items that were running";
  auto destroyed = rec.Destroyed();
  EXPECT_EQ(destroyed[0], std::vector<bool>{false});
  EXPECT_EQ(destroyed[1], std::vector<bool>{false});
  for (int id = 2; id < 7; ++id) EXPECT_EQ(destroyed[id], std::vector<bool>{true}) << id;
  EXPECT_EQ(destroyed.count(100), 0u) << "a refused item is not the queue's to destroy";

  auto* after = new TestWork(60, 101, &rec);
  EXPECT_FALSE(queue.AddWork(after));
  delete after;
  EXPECT_FALSE(queue.AddWork(nullptr));
  Stats s = Counts();
  EXPECT_EQ(s.threads, 0u);
  EXPECT_FALSE(queue.Init()) << "a stopped queue stays stopped";
}

// An exception that escapes an item ends its worker thread in order: the
// item is destroyed, the failure logged, the daemon asked to shut down, and
// the queue still serves and stops cleanly.
TEST_F(WorkQueueTest, ExceptionFromItemEndsOnlyItsThread) {
  struct Case {
    uint32_t priority;
    std::function<void()> body;
    const char* logged;
  };
  const Case cases[] = {
      {60, [] { throw std::runtime_error("disk on fire"); }, "threw an exception: disk on fire"},
      {20, [] { throw 42; }, "threw an unknown exception"},
  };
  Settings settings({{"initialNormalThreads", "2"}, {"initialPriorityThreads", "2"}});
  ASSERT_TRUE(queue.Init());
  int id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logged);
    ZubEng::ClearShutdownRequest();
    int bad = id++;
    ASSERT_TRUE(Add(c.priority, bad, nullptr, c.body));
    ASSERT_TRUE(rec.WaitDestroyed(static_cast<size_t>(bad + 1)));
    EXPECT_EQ(rec.Destroyed()[bad], std::vector<bool>{false});
    EXPECT_TRUE(log.Contains(c.logged));
    EXPECT_TRUE(WaitUntil([] { return ZubEng::IsShutdownRequested(); }));
    int good = id++;
    ASSERT_TRUE(Add(c.priority, good));
    EXPECT_TRUE(rec.WaitStartedId(good));
  }
  Stats s = Counts();
  EXPECT_EQ(s.normal, 1u);
  EXPECT_EQ(s.priority, 1u);
  EXPECT_EQ(s.threads, 4u) << "ended threads stay listed until Deinit joins them";
}

// A thread count that is not a positive number falls back to its default,
// once logged; a valid one is used as it is.
TEST_F(WorkQueueTest, BadThreadCountSettingsUseDefaults) {
  struct Case {
    const char* value;
    unsigned normal;
    bool logged;
  };
  const Case cases[] = {
      {"0", 3, true},   {"-2", 3, true}, {"abc", 3, true}, {"", 3, true},
      {"99999999999", 3, true}, {"4", 4, false}, {"2x", 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Settings settings({{"initialNormalThreads", c.value}});
    log.Clear();
    CWorkQueue q;
    ASSERT_TRUE(q.Init());
    std::string warning = std::string("WorkQueue(128.r862): Setting initialNormalThreads=\"") +
                          c.value + "\" is not a positive number, using 3\n";
    EXPECT_EQ(log.Contains(warning), c.logged);
    EXPECT_EQ(ReadStats(q, log).normal, c.normal);
    q.Deinit();
  }
}

// Dump lists the waiting items of each pool in the order they will run.
TEST_F(WorkQueueTest, DumpShowsCountsAndWaitingItems) {
  Settings settings = OneThreadPerPool();
  Gate gate;
  ASSERT_NO_FATAL_FAILURE(HoldBothPools(&gate));
  ASSERT_TRUE(Add(70, 2));
  ASSERT_TRUE(Add(20, 3));

  log.Clear();
  queue.Dump(nullptr);
  const std::vector<std::string> prefixes = {
      "WorkQueue(496.r862): Shutdown: 0, Thread Queue: 0x",
      "WorkQueue(501.r862): Thread Count: 2, Normal Threads: 1\n",
      "WorkQueue(507.r862): Priority Threads: 1, Active: 1, Set To Remove: 0\n",
      "WorkQueue(512.r862): Normal Work Queue(0x",
      "WorkQueue(517.r862): Priority Work Queue(0x",
      "WorkQueue(522.r862): Dumping Normal Work Items:\n",
      "WorkQueue(534.r862): Dump of object \"TestWork\" (0x",
      "WorkQueue(544.r862): Dumping Priority Work Items:\n",
      "WorkQueue(556.r862): Dump of object \"TestWork\" (0x"};
  auto lines = log.lines();
  ASSERT_EQ(lines.size(), prefixes.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].priority, LOG_INFO);
    EXPECT_EQ(lines[i].text.compare(0, prefixes[i].size(), prefixes[i]), 0) << lines[i].text;
  }
  EXPECT_NE(lines[3].text.find(") - Number Of Items: 1\n"), std::string::npos);
  EXPECT_NE(lines[4].text.find(") - Number of Items: 1\n"), std::string::npos);
  gate.Open();
}

// Items ask the engine's own queue whether work is cancelled.
TEST(WorkItem, CancelledOnceTheEngineQueueShutsDown) {
  Recorder rec;
  TestWork item(50, 0, &rec);
  ASSERT_TRUE(g_cxWorkQueue.Init());
  EXPECT_FALSE(item.IsWorkCancelled());
  ASSERT_TRUE(g_cxWorkQueue.AddWork(new TestWork(30, 1, &rec)));
  EXPECT_TRUE(rec.WaitRan(1));
  EXPECT_TRUE(g_cxWorkQueue.Deinit());
  EXPECT_TRUE(item.IsWorkCancelled());
}

}  // namespace
