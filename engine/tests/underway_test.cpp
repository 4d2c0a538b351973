// Migrations under way in the cluster's list: listed while they can leave
// their resource nowhere, and finished from what runs by the daemon that
// finds one its last daemon (or a lost node) left behind.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fakegroup.h"
#include "migration/migratework.h"
#include "migration/underway.h"
#include "settings/enginesettings.h"
#include "testclock.h"
#include "zub/zuberror.h"
#include "zubeng/migration.h"
#include "zubeng/registration.h"
#include "zubeng/settings.h"
#include "zubeng/status.h"
#include "zubeng/workqueue.h"
#include "zubtest/zubprocess.h"
#include "zubtest/zubtest.h"

namespace {

using fakegroup::CFakeGroup;
using ZubMig::PLACE_OFFLINE;
using ZubMig::PLACE_RUNNING;
using ZubMig::XUnderWay;

class CMemoryList : public ZubMig::IUnderWayStore {
 public:
  bool Read(std::vector<XUnderWay>* out) override {
    *out = list;
    return true;
  }
  bool Add(const XUnderWay& m) override {
    list.push_back(m);
    return true;
  }
  bool Remove(const XUnderWay& m) override {
    for (auto it = list.begin(); it != list.end();)
      it = it->resource == m.resource && it->node == m.node ? list.erase(it) : std::next(it);
    return true;
  }
  bool Node(int* node, uint32_t* members) override {
    *node = 1;
    *members = 0x3;
    return true;
  }
  std::vector<XUnderWay> list;
};

// The request every migration here runs: R1 from c1 to c2.
_XZUBMIGRATEDATA R1FromC1ToC2() {
  _XZUBMIGRATEDATA r{};
  r.qwSize = sizeof r;
  snprintf(r.szResource, sizeof r.szResource, "R1");
  snprintf(r.szSource, sizeof r.szSource, "c1");
  snprintf(r.szDestination, sizeof r.szDestination, "c2");
  return r;
}

// The work queue, started once per process: its stop is final, and its
// end with the process stops it.
bool StartWorkQueue() {
  static const bool started = g_cxWorkQueue.Init();
  return started;
}

class UnderWayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CMigrateWork::SetClock(&clock_);
    g_cxSettings.SetStringSetting("resourceOnlineTimeout", "300");
    g_cxSettings.SetStringSetting("resourceOfflineTimeout", "300");
    ZubMig::SetUnderWayStore(&store_);
  }
  void TearDown() override {
    ZubMig::SetUnderWayStore(nullptr);
    ZubMig::ForgetUnderWayInMemory();
    CMigrateWork::SetClock(nullptr);
  }
  static std::string Steps(const CFakeGroup& group) {
    std::string out;
    for (const std::string& c : group.calls)
      if (c.rfind("read ", 0) != 0 && c.rfind("record ", 0) != 0) out += (out.empty() ? "" : "|") + c;
    return out;
  }

  CTestClock clock_{0};
  CMemoryList store_;
  zubtest::LogCapture log_;
};

TEST_F(UnderWayTest, ListedFromTheSourcesOfflineUntilTheMigrationEnds) {
  CFakeGroup group({"c1", "c2", "c3"});
  fakegroup::CUseGroup use(&group);
  group.Set("c1", "R1", PLACE_RUNNING);
  std::vector<std::string> seen;
  group.onRead = [&](const std::string&) {
    if (group.Called("offline c1") && seen.empty())
      for (const XUnderWay& m : store_.list)
        seen.push_back(m.resource + " " + m.source + " " + m.destination + " " + std::to_string(m.node));
  };
  const _XZUBMIGRATEDATA r = R1FromC1ToC2();
  CMigrateWork work(&r);
  EXPECT_EQ(work.DoWork(), ERR_SUCCESS);
  EXPECT_EQ(seen, std::vector<std::string>{"R1 c1 c2 1"});
  EXPECT_TRUE(store_.list.empty());
}

// What the daemon that takes up a listed migration does, from what runs now.
TEST_F(UnderWayTest, AResumedMigrationDecidesFromWhatRuns) {
  struct {
    const char* name;
    std::vector<const char*> running;
    const char* unreachable;
    const char* steps;
    bool kept;
    bool refused = false;  // the destination's online fails
  } cases[] = {
      {"offline everywhere", {}, nullptr, "online c2 R1 |cleanup c1 R1", false},
      {"the offline never ran", {"c1"}, nullptr, "", false},
      // The source cleans up as after a migration never cut short.
      {"the online ran", {"c2"}, nullptr, "cleanup c1 R1", false},
      {"offline where it answered, the destination cut off", {}, "c2", "", true},
      {"the destination refuses the online", {}, nullptr, "online c2 R1 |online c1 R1 ", false, true},
      {"offline where it answered, c3 cut off", {}, "c3", "online c2 R1 |cleanup c1 R1", false},
      {"the online ran, the source cut off", {"c2"}, "c1", "", false},
      // The source may still run it: it owes its offline once the destination may run it too.
      {"offline where it answered, the source cut off", {}, "c1", "online c2 R1 |owe c1 R1 c2", false},
      {"the source cut off, the destination refuses the online", {}, "c1", "online c2 R1 ", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CFakeGroup group({"c1", "c2", "c3"});
    fakegroup::CUseGroup use(&group);
    for (const char* cluster : c.running) group.Set(cluster, "R1", PLACE_RUNNING);
    if (c.unreachable) group[c.unreachable].reachable = false;
    if (c.refused) group["c2"].refuseOnline = ERR_RESOURCE_BUSY;
    const XUnderWay m{"R1", "c1", "c2", 1};
    store_.list = {m};
    std::unique_ptr<CMigrateWork> work(CMigrateWork::Resumed(m));
    work->DoWork();
    EXPECT_EQ(Steps(group), c.steps);
    EXPECT_EQ(store_.list.size(), c.kept ? 1u : 0u);
    int copies = 0;
    for (const char* cluster : {"c1", "c2", "c3"}) copies += group.Get(cluster, "R1") == PLACE_RUNNING;
    EXPECT_LE(copies, 1);
  }
}

// A step whose answer was lost (the cluster acted, the call failed), or a
// wait that ran out, is followed by a live read; the migration leaves the
// list only once the group shows where the resource runs.
TEST_F(UnderWayTest, NothingEndsInDoubt) {
  struct {
    const char* name;
    std::function<void(CFakeGroup&)> setUp;
    uint32_t code;
    const char* steps;
    bool kept;
    const char* runsAt;  // where R1 runs at the end (null: nowhere)
    const char* line;
  } cases[] = {
      {"the source's offline ran, its answer lost",
       [](CFakeGroup& g) { g["c1"].loseOfflineReply = true; }, 0, "offline c1 R1|online c2 R1 |cleanup c1 R1", false,
       "c2",
       "MigrateWork(230.r862): The offline of resource R1 at cluster c1 ended with status 1020, but it is offline "
       "there: going on with its online at cluster c2 (running nowhere)."},
      {"the source's answer lost, then the source cut off",
       [](CFakeGroup& g) {
         g["c1"].loseOfflineReply = true;
         g.onRead = [&g](const std::string&) {
           if (g.Called("offline c1")) g["c1"].reachable = false;
         };
       },
       ERR_CIM_CLIENT, "offline c1 R1", true, nullptr,
       "MigrateWork(232.r862): The offline of resource R1 at cluster c1 ended with status 1020 and its place there "
       "is not known (running nowhere; not asked: c1 (cut off)): the migration stays listed, and the next look "
       "finishes it."},
      {"the destination's online ran, its answer lost",
       [](CFakeGroup& g) { g["c2"].loseOnlineReply = true; }, ERR_CIM_CLIENT, "offline c1 R1|online c2 R1 ", false,
       "c2", "MigrateWork(202.r862)"},
      {"the destination cut off after its online failed",
       [](CFakeGroup& g) {
         g["c2"].refuseOnline = ERR_RESOURCE_BUSY;
         g.onRead = [&g](const std::string&) {
           if (g.Called("online c2")) g["c2"].reachable = false;
         };
       },
       ERR_RESOURCE_BUSY, "offline c1 R1|online c2 R1 ", true, nullptr, "MigrateWork(200.r862)"},
      {"no room left to see the destination settle before falling back",
       [](CFakeGroup& g) {
         g["c2"].refuseOnline = ERR_RESOURCE_BUSY;
         g_cxSettings.SetStringSetting("resourceOnlineTimeout", "20");
       },
       ERR_RESOURCE_BUSY, "offline c1 R1|online c2 R1 ", true, nullptr, "MigrateWork(201.r862)"},
      {"the source still changing when the offline's time ran out",
       [](CFakeGroup& g) { g["c1"].offline.changing = 1000; }, ERR_TIMEOUT, "offline c1 R1", true, nullptr,
       "MigrateWork(232.r862): The offline of resource R1 at cluster c1 ended with status 1029 and its place there "
       "is not known"},
      {"the fallback refused too, c3 cut off",
       [](CFakeGroup& g) {
         g["c2"].refuseOnline = ERR_INVALID_RESOURCE_STATE;
         g["c1"].refuseOnline = ERR_INVALID_RESOURCE_STATE;
         g["c3"].reachable = false;
       },
       ERR_INVALID_RESOURCE_STATE, "offline c1 R1|online c2 R1 |online c1 R1 ", true, nullptr,
       "MigrateWork(208.r862): Resource R1 may run nowhere: its online failed at both clusters (status 1004); the "
       "migration stays listed, and the next look tries again."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CFakeGroup group({"c1", "c2", "c3"});
    fakegroup::CUseGroup use(&group);
    group.Set("c1", "R1", PLACE_RUNNING);
    c.setUp(group);
    log_.Clear();
    const _XZUBMIGRATEDATA r = R1FromC1ToC2();
    CMigrateWork work(&r);
    EXPECT_EQ(work.DoWork(), c.code);
    EXPECT_EQ(Steps(group), c.steps);
    EXPECT_EQ(store_.list.size(), c.kept ? 1u : 0u);
    EXPECT_TRUE(log_.Contains(c.line)) << c.line;
    group.onRead = nullptr;
    for (const char* cluster : {"c1", "c2", "c3"}) {
      group[cluster].reachable = true;
      EXPECT_EQ(group.Get(cluster, "R1") == PLACE_RUNNING, c.runsAt && std::string(c.runsAt) == cluster) << cluster;
    }
    store_.list.clear();
    ZubMig::ForgetUnderWayInMemory();
    g_cxSettings.SetStringSetting("resourceOnlineTimeout", "300");
  }
}

// A migration that ends in doubt after the directory refused its entry is
// kept by its daemon: the next look writes the entry again once the
// directory takes it, and finishes the migration once the group answers.
TEST_F(UnderWayTest, AnEntryTheDirectoryRefusedIsKeptByItsDaemon) {
  struct CRefusingList : CMemoryList {
    bool Add(const XUnderWay& m) override {
      if (refuse) return false;
      ++adds;
      return CMemoryList::Add(m);
    }
    bool Remove(const XUnderWay& m) override {
      CMemoryList::Remove(m);
      removed.store(true);
      return true;
    }
    bool Removed() const { return removed.load(); }
    bool refuse = true;
    int adds = 0;
    std::atomic<bool> removed{false};
  } directory;
  ZubMig::SetUnderWayStore(&directory);
  CFakeGroup group({"c1", "c2", "c3"});
  fakegroup::CUseGroup use(&group);
  group.Set("c1", "R1", PLACE_RUNNING);
  group["c2"].refuseOnline = ERR_INVALID_RESOURCE_STATE;
  group["c1"].refuseOnline = ERR_INVALID_RESOURCE_STATE;
  group["c3"].reachable = false;
  const _XZUBMIGRATEDATA r = R1FromC1ToC2();
  {
    CMigrateWork work(&r);
    EXPECT_EQ(work.DoWork(), ERR_INVALID_RESOURCE_STATE);
  }
  EXPECT_TRUE(log_.Contains("MigrateWork(210.r862)"));
  EXPECT_TRUE(log_.Contains("MigrateWork(208.r862)"));
  EXPECT_TRUE(directory.list.empty());
  ASSERT_EQ(ZubMig::UnstoredUnderWay().size(), 1u);

  group["c3"].reachable = true;
  group["c1"].refuseOnline = group["c2"].refuseOnline = 0;
  directory.refuse = false;
  g_bMember.store(1);
  ASSERT_TRUE(StartWorkQueue());
  ZUBENG_ResumeMigrations();
  // The entry goes once the resumed migration ends.
  EXPECT_TRUE(zubtest::WaitFor([&] { return group.Called("cleanup c1 R1") && directory.Removed(); }, 30000));
  g_bMember.store(0);
  EXPECT_TRUE(log_.Contains("MigrateWork(214.r862): The migration of resource R1 from cluster c1 to cluster c2 ended "
                            "with the daemon that ran it (node 1, this node)"));
  EXPECT_EQ(group.Get("c2", "R1"), PLACE_RUNNING);
  EXPECT_EQ(directory.adds, 1);
  EXPECT_TRUE(directory.list.empty());
  EXPECT_TRUE(ZubMig::UnstoredUnderWay().empty());
}

TEST_F(UnderWayTest, LeftToThisDaemonOnlyWhenNoOtherDaemonRunsIt) {
  struct {
    int node;
    uint32_t members;
    bool master, left;
  } cases[] = {
      {1, 0x3, false, true},   // this node's, from its last daemon
      {0, 0x3, true, false},   // a member node's: its daemon runs it or takes it up when it starts
      {0, 0x2, true, true},    // a node gone from the cluster: the master's
      {0, 0x2, false, false},  // ... and only the master's
  };
  for (const auto& c : cases)
    EXPECT_EQ(ZubMig::LeftToThisDaemon({"R1", "c1", "c2", c.node}, 1, c.members, c.master), c.left)
        << "node " << c.node << " members " << c.members << " master " << c.master;
}

// The list behind a directory that does not answer until it is opened (or,
// should nothing open it, a minute has passed).
class CStalledList : public CMemoryList {
 public:
  bool Read(std::vector<XUnderWay>* out) override { return Wait() && CMemoryList::Read(out); }
  bool Add(const XUnderWay& m) override { return Wait() && CMemoryList::Add(m); }
  bool Remove(const XUnderWay& m) override {
    const bool removed = Wait() && CMemoryList::Remove(m);
    removes.fetch_add(1);
    return removed;
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    opened.notify_all();
  }
  std::atomic<int> entered{0}, removes{0};
  std::atomic<bool> timedOut{false};  // nothing opened it in time

 private:
  bool Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    entered.fetch_add(1);
    if (!opened.wait_for(lock, std::chrono::seconds(60), [&] { return open_; })) timedOut = true;
    return true;
  }
  std::mutex mutex_;
  std::condition_variable opened;
  bool open_ = false;
};

// The status timer's ticks: the directory opens after `open` of them.
class CTimerTicks : public CStatusClock {
 public:
  CTimerTicks(CStalledList& list, uint64_t open, uint64_t last) : list_(list), open_(open), last_(last) {}
  void SleepOneSecond() override {
    if (++tick == open_) list_.Open();
    if (tick > last_) g_cxStatus.Shutdown.store(1);
  }
  void Now(struct timeval* now) override {
    now->tv_sec = 1000000 + static_cast<time_t>(tick);
    now->tv_usec = 0;
  }
  uint64_t tick = 0;

 private:
  CStalledList& list_;
  uint64_t open_, last_;
};

// A directory that stops for a minute while a migration of this daemon
// puts its entry in never holds the status timer; a migration its last
// daemon kept for later is taken up within 30 seconds on a node that is
// not the master, whose refresh is hourly.
TEST_F(UnderWayTest, TheStatusTimerNeverWaitsOnTheListAndTakesUpKeptMigrationsOnAnyNode) {
  CFakeGroup group({"c1", "c2", "c3"});
  fakegroup::CUseGroup use(&group);
  group.Set("c2", "R1", PLACE_RUNNING);
  CStalledList stalled;
  stalled.list = {{"R1", "c1", "c2", 1}};  // kept by this node's last daemon
  ZubMig::SetUnderWayStore(&stalled);
  g_bMember.store(1);
  g_bMaster.store(0);
  g_cxStatus.Shutdown.store(0);
  g_cxStatus.FirstTime.store(0);
  ASSERT_TRUE(StartWorkQueue());

  XUnderWay mine{"R2", "c1", "c3", -1};
  std::thread migration([&] { EXPECT_TRUE(ZubMig::BeginUnderWay(&mine)); });
  ASSERT_TRUE(zubtest::WaitFor([&] { return stalled.entered.load() >= 1; }, 30000));
  CTimerTicks ticks(stalled, 60, 70);
  g_cxStatus.SetClock(&ticks);
  g_cxStatus.Timer();
  g_cxStatus.SetClock(nullptr);
  EXPECT_EQ(ticks.tick, 71u);
  migration.join();
  EXPECT_FALSE(stalled.timedOut.load()) << "the timer stood still behind the directory";

  EXPECT_TRUE(zubtest::WaitFor([&] { return stalled.removes.load() >= 1; }, 30000));
  EXPECT_TRUE(log_.Contains("MigrateWork(214.r862): The migration of resource R1 from cluster c1 to cluster c2 ended "
                            "with the daemon that ran it (node 1, this node)"));
  ASSERT_EQ(stalled.list.size(), 1u);
  EXPECT_EQ(stalled.list[0].resource, "R2");
  ZubMig::EndUnderWay(mine, false);
  EXPECT_TRUE(stalled.list.empty());
  g_cxStatus.Shutdown.store(0);
  g_bMember.store(0);
}

}  // namespace
