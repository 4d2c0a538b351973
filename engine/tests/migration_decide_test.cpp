// A migration's decisions against a fake group of three clusters (c1, c2,
// c3) behind the migration's seam, on a test clock: what it does from where
// the resource runs at each step, and the fallback after a failed online.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakegroup.h"
#include "migration/migratework.h"
#include "settings/enginesettings.h"
#include "testclock.h"
#include "zub/zuberror.h"
#include "zub/zublog.h"
#include "zubeng/settings.h"
#include "zubtest/zubtest.h"

namespace {

using fakegroup::CFakeGroup;
using ZubMig::PLACE_CHANGING;
using ZubMig::PLACE_OFFLINE;
using ZubMig::PLACE_RUNNING;

_XZUBMIGRATEDATA Request(const char* source, const char* destination) {
  _XZUBMIGRATEDATA r;
  memset(&r, 0, sizeof r);
  r.qwSize = sizeof r;
  snprintf(r.szResource, sizeof r.szResource, "R1");
  snprintf(r.szSource, sizeof r.szSource, "%s", source);
  snprintf(r.szDestination, sizeof r.szDestination, "%s", destination);
  return r;
}

class MigrationDecideTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CMigrateWork::SetClock(&clock_);
    g_cxSettings.SetStringSetting("resourceOnlineTimeout", "300");
    g_cxSettings.SetStringSetting("resourceOfflineTimeout", "300");
  }
  void TearDown() override { CMigrateWork::SetClock(nullptr); }

  // The steps asked for, without the reads and records: "offline c1|online c2|cleanup c1".
  static std::string Steps(const CFakeGroup& group) {
    std::string out;
    for (const std::string& c : group.calls) {
      if (c.rfind("read ", 0) == 0 || c.rfind("record ", 0) == 0) continue;
      std::string step = c.substr(0, c.find(" R1"));
      out += (out.empty() ? "" : "|") + step;
    }
    return out;
  }
  bool Logged(const std::string& text, int priority = -1) {
    for (const auto& l : log_.lines())
      if (l.text.find(text) != std::string::npos && (priority < 0 || l.priority == priority)) return true;
    return false;
  }

  CTestClock clock_{0};
  zubtest::LogCapture log_;
};

// Decided again from what runs when the work starts, and once more before
// the online.
TEST_F(MigrationDecideTest, DecidesFromWhatRuns) {
  struct {
    const char* name;
    const char *source, *destination;
    std::vector<const char*> running;  // clusters that run R1 at the start
    uint32_t code;
    const char* steps;
    const char* line;
    const char* changingAt = nullptr;  // reads changing there twice first
    const char* startsAt = nullptr;    // starts there during the offline
    bool offlineLeavesIt = false;      // the source's offline ends with it running
  } cases[] = {
      {"to c2", "c1", "c2", {"c1"}, 0, "offline c1|online c2|cleanup c1",
       "MigrateWork(174.r862): Bringing resource R1 online at cluster c2 (running nowhere)."},
      {"to where it runs", "c1", "c2", {"c2"}, 0, "",
       "MigrateWork(162.r862): Resource R1 already runs at destination cluster c2: nothing to migrate (running at c2)."},
      {"from and to where it runs", "c2", "c2", {"c2"}, 0, "", "MigrateWork(162.r862)"},
      {"no source, to where it runs", "", "c2", {"c2"}, 0, "", "MigrateWork(162.r862)"},
      {"a named source that does not run it", "c1", "c2", {"c3"}, ERR_INVALID_RESOURCE_STATE, "",
       "MigrateWork(164.r862): Not migrating resource R1: it does not run at source cluster c1 (running at c3)."},
      {"no source, running nowhere", "", "c2", {}, 0, "online c2", nullptr},
      {"no source, started at c3 since", "", "c2", {"c3"}, 0, "offline c3|online c2|cleanup c3",
       "MigrateWork(166.r862): Resource R1 runs at cluster c3: taking it offline there first."},
      {"two copies", "c1", "c2", {"c1", "c3"}, ERR_INVALID_RESOURCE_STATE, "",
       "MigrateWork(168.r862): Not migrating resource R1: it runs at more than one cluster (running at c1, c3)."},
      {"changing at c1 first", "c1", "c2", {"c1"}, 0, "offline c1|online c2|cleanup c1",
       "MigrateWork(375.r862): Resource R1 is changing (changing at c1): waiting for it to settle ...", "c1"},
      {"started at c3 during the offline", "c1", "c2", {"c1"}, ERR_INVALID_RESOURCE_STATE, "offline c1",
       "MigrateWork(170.r862): Resource R1 is primary on cluster c3: not bringing it online at cluster c2", nullptr,
       "c3"},
      {"the source's offline leaves it running", "c1", "c2", {"c1"}, ERR_UNKNOWN, "offline c1",
       "MigrateWork(413.r862): Offline of resource R1 failed.  Resource is not secondary on source cluster c1.",
       nullptr, nullptr, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CFakeGroup group({"c1", "c2", "c3"});
    fakegroup::CUseGroup use(&group);
    for (const char* cluster : c.running) group.Set(cluster, "R1", PLACE_RUNNING);
    if (c.changingAt) group.Changing(c.changingAt, "R1", 2, PLACE_RUNNING);
    if (c.offlineLeavesIt) group["c1"].offline.end = PLACE_RUNNING;
    if (c.startsAt)
      group.onRead = [&](const std::string&) {
        if (group.Called("offline c1")) group.Set(c.startsAt, "R1", PLACE_RUNNING);
      };
    log_.Clear();
    _XZUBMIGRATEDATA r = Request(c.source, c.destination);
    CMigrateWork work(&r);
    EXPECT_EQ(work.DoWork(), c.code);
    EXPECT_EQ(Steps(group), c.steps);
    if (c.line) {
      EXPECT_TRUE(Logged(c.line)) << c.line;
    }
    // Never two copies, and never none unless it ran nowhere before.
    int copies = 0;
    for (const char* cluster : {"c1", "c2", "c3"}) copies += group.Get(cluster, "R1") == PLACE_RUNNING;
    EXPECT_EQ(copies, c.running.size() > 1 ? 2 : 1);
  }
}

// After a failed online at c2 the resource goes back online at c1 only when
// c2 read quiet (neither running nor changing) twice, a takeover's pause of
// 30 seconds apart; the online's time-out never shortens that pause.
TEST_F(MigrationDecideTest, FallBackNeverShortensThePause) {
  struct {
    const char* name;
    const char* timeout;
    bool refused;       // c2 refuses the online, else accepts it and it ends offline
    int changingFirst;  // reads of c2 that show a change under way after the failure
    int runningAt;      // the read of c2 after the failure from which it runs there (0: never)
    bool cutOff;        // c2 cannot be asked after the failure
    bool back;          // back online at c1
    const char* line;
  } cases[] = {
      {"time-out 20", "20", true, 0, 0, false, false,
       "MigrateWork(201.r862): Online of resource R1 at cluster c2 failed and the online's time-out leaves no room "
       "to see it settled there: leaving it offline at source cluster c1."},
      {"time-out 45, 20 s changing first", "45", true, 2, 0, false, false, "MigrateWork(201.r862)"},
      {"time-out 300", "300", true, 0, 0, false, true,
       "MigrateWork(204.r862): Online of resource R1 at cluster c2 failed: bringing it back online at source cluster "
       "c1."},
      {"time-out 300, accepted and ended offline", "300", false, 0, 0, false, true, "MigrateWork(204.r862)"},
      {"time-out 300, finished after a takeover", "300", true, 0, 2, false, false,
       "MigrateWork(202.r862): Online of resource R1 at cluster c2 failed, but it is primary there: not bringing it "
       "back online at source cluster c1."},
      {"time-out 40, changing throughout", "40", true, 100, 0, false, false,
       "MigrateWork(202.r862): Online of resource R1 at cluster c2 failed, but it is busy there"},
      {"time-out 300, c2 cut off", "300", true, 0, 0, true, false,
       "MigrateWork(200.r862): Online of resource R1 at cluster c2 failed and its state there cannot be read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_cxSettings.SetStringSetting("resourceOnlineTimeout", c.timeout);
    CFakeGroup group({"c1", "c2", "c3"});
    fakegroup::CUseGroup use(&group);
    group.Set("c1", "R1", PLACE_RUNNING);
    if (c.refused)
      group["c2"].refuseOnline = ERR_RESOURCE_BUSY;
    else
      group["c2"].online.end = PLACE_OFFLINE;
    // The clock's seconds at each read of c2 once the online failed.
    std::vector<long> reads;
    bool failed = false;
    group.onRead = [&](const std::string& cluster) {
      if (cluster != "c2" || !group.Called("online c2")) return;
      if (!failed && (c.refused || log_.Contains("MigrateWork(450.r862)") || log_.Contains("MigrateWork(415.r862)")))
        failed = true;
      if (!failed) return;
      reads.push_back(clock_.Seconds());
      if (reads.size() == 1 && c.changingFirst) group.Changing("c2", "R1", c.changingFirst, PLACE_OFFLINE);
      if (c.runningAt && static_cast<int>(reads.size()) == c.runningAt) group.Set("c2", "R1", PLACE_RUNNING);
      if (c.cutOff) group["c2"].reachable = false;
    };
    log_.Clear();
    _XZUBMIGRATEDATA r = Request("c1", "c2");
    CMigrateWork work(&r);
    EXPECT_NE(work.DoWork(), 0u);
    EXPECT_TRUE(Logged(c.line, LOG_CRIT)) << c.line;
    EXPECT_EQ(group.Called("online c1"), c.back);
    EXPECT_EQ(group.Get("c1", "R1"), c.back ? PLACE_RUNNING : PLACE_OFFLINE);
    ASSERT_FALSE(reads.empty());
    if (c.back) {
      // The last two looks at c2: quiet, and at least the pause apart.
      ASSERT_GE(reads.size(), 2u);
      EXPECT_GE(reads.back() - reads[reads.size() - 2], 30);
    }
    // Never a look past the time-out.
    EXPECT_LE(reads.back() - reads.front(), std::stol(c.timeout));
  }
}

// Two migrations of R1 at once (to c2 and to c3): the one whose offline at
// c1 is refused because the other's came first waits for the change to
// settle, decides again from what runs, and says why it moves nothing.
TEST_F(MigrationDecideTest, AMigrationOvertakenAtItsOfflineDecidesAgain) {
  CFakeGroup group({"c1", "c2", "c3"});
  fakegroup::CUseGroup use(&group);
  group.Set("c1", "R1", PLACE_RUNNING);
  group["c1"].refuseOffline = ERR_RESOURCE_BUSY;
  group.onRead = [&](const std::string&) {
    if (!group.Called("offline c1") || group["c1"].refuseOffline == 0) return;
    // The other migration's offline and online.
    group["c1"].refuseOffline = 0;
    group.Set("c1", "R1", PLACE_OFFLINE);
    group.Changing("c3", "R1", 1, PLACE_RUNNING);
  };
  _XZUBMIGRATEDATA r = Request("c1", "c2");
  CMigrateWork work(&r);
  EXPECT_EQ(work.DoWork(), uint32_t{ERR_INVALID_RESOURCE_STATE});
  EXPECT_EQ(Steps(group), "offline c1");
  EXPECT_TRUE(Logged("MigrateWork(228.r862): The offline of resource R1 at cluster c1 was refused: another change of "
                     "it came first (status 1030): waiting for it to settle and deciding again.",
                     LOG_NOTICE));
  EXPECT_TRUE(Logged("MigrateWork(164.r862): Not migrating resource R1: it does not run at source cluster c1 (running "
                     "at c3)."));
  EXPECT_EQ(group.Get("c3", "R1"), PLACE_RUNNING);
  EXPECT_EQ(group.Get("c2", "R1"), PLACE_OFFLINE);
}

// The online asked of a destination goes through the group's rule there:
// a side that reaches the majority lands the resource at any of its
// clusters, a cut-off minority starts nothing, and every cluster not asked
// owes the offline, unless the destination refused and started nothing.
TEST_F(MigrationDecideTest, TheDestinationAppliesTheGroupsRule) {
  struct {
    const char* name;
    std::vector<const char*> cutOff;
    const char* runs;  // where R1 runs (cut off or not)
    uint32_t code;
    const char* steps;
    const char* line;
    uint32_t refuses = 0;  // the destination answers the online so
  } cases[] = {
      {"c1 lost, failed over to c3", {"c1"}, "c1", 0, "online c3|owe c1|owe c1", nullptr},
      {"c1 lost, c3 busy with another change", {"c1"}, "c1", ERR_RESOURCE_BUSY, "online c3", nullptr,
       ERR_RESOURCE_BUSY},
      {"c1 lost, c3 refuses", {"c1"}, "c1", ERR_INVALID_RESOURCE_STATE, "online c3", nullptr,
       ERR_INVALID_RESOURCE_STATE},
      {"c3 lost, migrated from c1 to c2", {"c3"}, "c1", 0, "offline c1|online c2|owe c3|cleanup c1", nullptr},
      {"c3 lost, running nowhere else, brought online at c2", {"c3"}, nullptr, 0, "online c2|owe c3|owe c3", nullptr},
      {"c1 and c2 lost", {"c1", "c2"}, "c1", ERR_INVALID_RESOURCE_STATE, "online c3",
       "Resource(461.r862): Not onlining resource R1 at cluster c3: 1 of the group's 3 clusters answered, not more "
       "than half (running nowhere; not asked: c1 (cut off), c2 (cut off))."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CFakeGroup group({"c1", "c2", "c3"});
    fakegroup::CUseGroup use(&group);
    group.rule = true;
    if (c.runs) group.Set(c.runs, "R1", PLACE_RUNNING);
    for (const char* cluster : c.cutOff) group[cluster].reachable = false;
    group["c3"].refuseOnline = c.refuses;
    log_.Clear();
    uint32_t code;
    const bool failover = c.cutOff == std::vector<const char*>{"c1"};
    const char* destination = failover ? "c3" : "c2";
    if (c.cutOff.size() == 1) {
      // The failover's migration (its source found cut off when resolving),
      // or an administrator's from c1 while c3 is lost.
      _XZUBMIGRATEDATA r = Request(failover || !c.runs ? "" : "c1", destination);
      CMigrateWork work(&r, failover ? "c1" : "");
      code = work.DoWork();
    } else {
      code = group.Online("c3", "R1", "");
    }
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(Steps(group), c.steps);
    EXPECT_EQ(group.Get(c.code == 0 ? destination : "c3", "R1"), c.code == 0 ? PLACE_RUNNING : PLACE_OFFLINE);
    if (c.line) {
      EXPECT_TRUE(Logged(c.line)) << c.line;
    }
  }
}

}  // namespace
