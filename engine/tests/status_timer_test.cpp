// The status engine's timer loop against a clock of the test's own: which
// ticks refresh the cache for a master node, a non-master node, the first
// time after a join, after an announced change and after a forced update.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "zub/zubtrace.h"
#include "zubeng/registration.h"
#include "zubeng/status.h"
#include "zubtest/zubtest.h"

namespace {

const char kFired[] = "Status(291.r862): Fired status engine timer";

// Each sleep is one tick. Before tick n the test's action for n runs; the
// ticks whose refresh fired are noted from the log; after the last tick the
// loop is asked to end.
class CTickClock : public CStatusClock {
 public:
  CTickClock(zubtest::LogCapture& log, uint64_t lastTick) : m_log(log), m_lastTick(lastTick) {}

  void SleepOneSecond() override {
    size_t fired = 0;
    for (const auto& l : m_log.lines()) fired += l.text.rfind(kFired, 0) == 0;
    if (fired > m_seenFired) m_firedTicks.push_back(m_tick);
    m_seenFired = fired;
    ++m_tick;
    auto action = m_actions.find(m_tick);
    if (action != m_actions.end()) action->second();
    if (m_tick > m_lastTick) g_cxStatus.Shutdown.store(1);
  }
  void Now(struct timeval* now) override {
    now->tv_sec = 1000000 + static_cast<time_t>(m_tick);
    now->tv_usec = 0;
  }

  std::map<uint64_t, std::function<void()>> m_actions;
  std::vector<uint64_t> m_firedTicks;

 private:
  zubtest::LogCapture& m_log;
  uint64_t m_lastTick;
  uint64_t m_tick = 0;
  size_t m_seenFired = 0;
};

class StatusTimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_nLogLevel.store(1);
    g_bMember.store(1);
    g_bMaster.store(0);
    g_cxStatus.Shutdown.store(0);
    g_cxStatus.TripNow.store(0);
    g_cxStatus.FirstTime.store(1);
    g_cxStatus.RefreshCache.store(0);
  }
  void TearDown() override {
    g_cxStatus.SetClock(nullptr);
    g_cxStatus.Shutdown.store(0);
    g_nLogLevel.store(0);
    g_bMember.store(0);
    g_bMaster.store(0);
  }

  // Runs the loop up to lastTick; the ticks that refreshed.
  std::vector<uint64_t> Run(uint64_t lastTick, std::map<uint64_t, std::function<void()>> actions = {}) {
    CTickClock clock(log, lastTick);
    clock.m_actions = std::move(actions);
    g_cxStatus.SetClock(&clock);
    g_cxStatus.Timer();
    g_cxStatus.SetClock(nullptr);
    return clock.m_firedTicks;
  }

  zubtest::LogCapture log;
};

using Ticks = std::vector<uint64_t>;

TEST_F(StatusTimerTest, NonMasterFirstAtThirtyThenHourly) {
  EXPECT_EQ(Run(7300), (Ticks{30, 3600, 7200}));
  EXPECT_TRUE(log.Contains("Status(244.r862): CZubStatus::Timer: Shutting down"));
}

TEST_F(StatusTimerTest, MasterEveryThirtySeconds) {
  g_bMaster.store(1);
  EXPECT_EQ(Run(125), (Ticks{30, 60, 90, 120}));
}

// Not a member: nothing; after the join the first refresh comes at the next
// multiple of 30, as after a leave and a new join.
TEST_F(StatusTimerTest, FirstTimeAfterEveryJoin) {
  g_bMember.store(0);
  g_cxStatus.FirstTime.store(0);
  EXPECT_EQ(Run(3700, {{40, [] { g_bMember.store(1); }},
                       {100, [] { g_bMember.store(0); }},
                       {110, [] { g_bMember.store(1); }}}),
            (Ticks{60, 120, 3600}));
}

// An announced change shortens the period to ten seconds until the refresh
// that consumes it.
TEST_F(StatusTimerTest, AnnouncedChangeAtTheNextTenSecondMark) {
  EXPECT_EQ(Run(3650, {{103, [] { EXPECT_EQ(g_cxStatus.RefreshLocalCache(0, 0, nullptr, 0), 0u); }}}),
            (Ticks{30, 110, 3600}));
}

TEST_F(StatusTimerTest, ForcedUpdateAtTheNextTick) {
  g_bMaster.store(1);
  EXPECT_EQ(Run(70, {{45, [] { EXPECT_EQ(g_cxStatus.ForceStatusUpdate(), 0u); }}}), (Ticks{30, 45, 60}));
  EXPECT_TRUE(log.Contains("Status(1182.r862): Forcing status update"));
}

// The flags a refresh consumes are consumed together.
TEST_F(StatusTimerTest, ARefreshConsumesEveryRequest) {
  Run(30, {{29, [] {
              g_cxStatus.TripNow.store(1);
              g_cxStatus.RefreshCache.store(1);
            }}});
  EXPECT_EQ(g_cxStatus.TripNow.load(), 0);
  EXPECT_EQ(g_cxStatus.FirstTime.load(), 0);
  EXPECT_EQ(g_cxStatus.RefreshCache.load(), 0);
}

// A node that is not a member refuses an announced change.
TEST_F(StatusTimerTest, RefreshLocalCacheNeedsMembership) {
  g_bMember.store(0);
  EXPECT_EQ(g_cxStatus.RefreshLocalCache(0, 0, "*", 0), 1024u);
  EXPECT_EQ(g_cxStatus.RefreshCache.load(), 0);
}

}  // namespace
