// The watch list on its own: which waiter an event, a second watch, a
// removal, a node leave or shutdown releases, and the tries. The work
// queue's one priority thread is held by an item that waits for the end of
// the tests, so the state changes the watch queues stay queued where the
// queue's dump shows them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "resources/event.h"
#include "resources/resourcewatch.h"
#include "zub/zuberror.h"
#include "zubeng/settings.h"
#include "zubeng/workqueue.h"
#include "zubtest/zubtest.h"

namespace {

VEK_RESOURCE Event(const char* name, int state) {
  VEK_RESOURCE r;
  memset(&r, 0, sizeof r);
  strncpy(r.name, name, sizeof r.name - 1);
  r.state = state;
  return r;
}

// Holds the priority thread that runs it until released.
class CHoldWork : public CWork {
 public:
  explicit CHoldWork(CEvent* release) : CWork(0), m_pRelease(release) {}
  const char* Name() const override { return "CHoldWork"; }
  void Dump(void*) const override {}
  uint32_t DoWork() override {
    m_pRelease->Wait(0);
    return 0;
  }

 private:
  CEvent* m_pRelease;
};

class ResourceWatchTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_cxSettings.SetStringSetting("maximumPriorityThreads", "1");
    ASSERT_TRUE(g_cxWorkQueue.AddWork(new CHoldWork(&release)));
  }
  // Stops the queue, which destroys the queued state changes unrun, and
  // lets the held thread end.
  static void TearDownTestSuite() {
    std::thread stop([] { g_cxWorkQueue.Deinit(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    release.Signal();
    stop.join();
  }
  static CEvent release;

  void SetUp() override {
    ASSERT_TRUE(watch.Init());
    Queued();  // what earlier tests left queued
  }
  void TearDown() override { watch.Deinit(); }

  // The state change items queued since the last call, by their dump lines.
  std::vector<std::string> Queued() {
    zubtest::LogCapture log;
    g_cxWorkQueue.Dump(nullptr);
    std::vector<std::string> out;
    for (const auto& l : log.lines())
      if (l.text.find("State Change Work - ") != std::string::npos) out.push_back(l.text);
    std::vector<std::string> fresh(out.begin() + static_cast<long>(std::min(seen, out.size())), out.end());
    seen = out.size();
    return fresh;
  }
  // Whether the event was signalled (waits a second when it was not).
  static bool Signalled(CEvent& e) { return e.Wait(1); }

  CResourceWatch watch;
  size_t seen = 0;
};

CEvent ResourceWatchTest::release;

TEST_F(ResourceWatchTest, TheWantedStateReleasesTheWaiterAndEndsTheWatch) {
  CEvent e;
  ASSERT_EQ(watch.AddWatch("R1", "n0", 7, VEK_STATE_RUNNING, 25, &e), 0u);
  VEK_RESOURCE other = Event("R2", VEK_STATE_OFFLINE);
  watch.ResourceEventHandler(&other);  // another resource: no effect
  VEK_RESOURCE running = Event("r1", VEK_STATE_RUNNING);  // any letter case
  watch.ResourceEventHandler(&running);
  EXPECT_TRUE(Signalled(e));
  EXPECT_TRUE(Queued().empty());
  EXPECT_EQ(watch.RemoveWatch("R1"), uint32_t{ERR_UNKNOWN});  // gone
}

TEST_F(ResourceWatchTest, OtherStatesQueueOneStateChangeEachUntilTheTriesAreUsedUp) {
  CEvent e;
  ASSERT_EQ(watch.AddWatch("R1", "n1", 7, VEK_STATE_RUNNING, 25, &e), 0u);
  for (int i = 0; i < 24; ++i) {
    VEK_RESOURCE loading = Event("R1", i % 2 ? VEK_STATE_LOADING : VEK_STATE_COMATOSE);
    watch.ResourceEventHandler(&loading);
  }
  auto queued = Queued();
  ASSERT_EQ(queued.size(), 24u);
  EXPECT_NE(queued[0].find("Resource: R1, Revision: 7"), std::string::npos) << queued[0];
  EXPECT_FALSE(Signalled(e));

  VEK_RESOURCE last = Event("R1", VEK_STATE_OFFLINE);
  watch.ResourceEventHandler(&last);
  EXPECT_EQ(Queued().size(), 1u);
  EXPECT_TRUE(Signalled(e));
  watch.ResourceEventHandler(&last);  // no watch any more
  EXPECT_TRUE(Queued().empty());
}

TEST_F(ResourceWatchTest, ASecondWatchReleasesTheFirstAndAWaiterRemovesOnlyItsOwnEntry) {
  zubtest::LogCapture log;
  CEvent first, second;
  ASSERT_EQ(watch.AddWatch("R1", nullptr, 1, VEK_STATE_RUNNING, 25, &first), 0u);
  ASSERT_EQ(watch.AddWatch("R1", nullptr, 1, VEK_STATE_OFFLINE, 25, &second), 0u);
  EXPECT_TRUE(Signalled(first));
  // The text's own line feed and tab are written escaped: every call is one line.
  EXPECT_TRUE(log.Contains("ResourceWatch(130.r862): Resource R1 already on watch list.\\n\\tState on list: 5, "
                           "Tries: 25, Event: "));

  // The first waiter clears up after itself: the second watch stays.
  EXPECT_EQ(watch.RemoveWatch("R1", &first), uint32_t{ERR_UNKNOWN});
  VEK_RESOURCE offline = Event("R1", VEK_STATE_OFFLINE);
  watch.ResourceEventHandler(&offline);
  EXPECT_TRUE(Signalled(second));

  CEvent third;
  ASSERT_EQ(watch.AddWatch("R1", nullptr, 1, VEK_STATE_OFFLINE, 25, &third), 0u);
  EXPECT_EQ(watch.RemoveWatch("R1", &third), 0u);
  EXPECT_TRUE(Signalled(third));
}

TEST_F(ResourceWatchTest, NodeLeaveAndShutdownReleaseEveryWaiter) {
  CEvent a, b;
  ASSERT_EQ(watch.AddWatch("R1", nullptr, 1, VEK_STATE_RUNNING, 25, &a), 0u);
  ASSERT_EQ(watch.AddWatch("R2", nullptr, 1, VEK_STATE_OFFLINE, 25, &b), 0u);
  watch.NodeLeaveHandler();
  EXPECT_TRUE(Signalled(a));
  EXPECT_TRUE(Signalled(b));
  EXPECT_EQ(watch.RemoveWatch("R1"), uint32_t{ERR_UNKNOWN});

  ASSERT_EQ(watch.AddWatch("R1", nullptr, 1, VEK_STATE_RUNNING, 25, &a), 0u);
  EXPECT_TRUE(watch.Deinit());
  EXPECT_TRUE(Signalled(a));
  // A work item that reaches its watch after shutdown must not wait.
  EXPECT_EQ(watch.AddWatch("R1", nullptr, 1, VEK_STATE_RUNNING, 25, &a), uint32_t{ERR_UNKNOWN});
  EXPECT_TRUE(watch.Init());
  EXPECT_EQ(watch.AddWatch("R1", nullptr, 1, VEK_STATE_RUNNING, 25, &a), 0u);
}

TEST(ResourceEvent, WaitEndsAtItsTime) {
  CEvent e;
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(e.Wait(1));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(950));
  e.Signal();
  EXPECT_TRUE(e.Wait(0));
}

}  // namespace
