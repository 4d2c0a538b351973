// Online and offline end to end against the cluster services stand-in and a
// private directory: the order of scripts, scan and start; what is recorded
// in the cache and the directory; resources that refuse to move; the watch's
// tries; the SDK's "change under way" answers; the checks of IPC message 3.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "cluster/takeover.h"
#include "fakegroup.h"
#include "migration/liveplace.h"
#include "resourcefixture.h"
#include "resources/event.h"
#include "resources/offlinework.h"
#include "resources/onlinework.h"
#include "resources/resourcewatch.h"
#include "resources/statechangework.h"
#include "testclock.h"
#include "zub/zuberror.h"
#include "zubeng/migration.h"

namespace {

using Clock = std::chrono::steady_clock;
using restest::Script;

class ResourceControlTest : public restest::ResourceFixture {};

TEST_F(ResourceControlTest, OnlineRunsTheLoadScriptsThenScansThenStartsTheResource) {
  AddEnabled("R1", false, "offline");
  Set(ResourceDN("R1"), "vEKZUBLoadSettings", {Script("five", 5, 0x10), Script("two", 2, 0x20)});
  Set(ResourceDN("R1"), "vEKZUBUnloadSettings", {Script("unload", 1, 0x30)});
  Join();

  ASSERT_EQ(ZUBENG_ResourceControl("R1", 1, nullptr), 0u);
  EXPECT_TRUE(log.Contains("Resource(455.r862): Onlining resource R1.  Status 0"));
  EXPECT_TRUE(Busy("R1"));
  ASSERT_TRUE(WaitIdle("R1"));

  EXPECT_EQ(SimState("R1"), VEK_STATE_RUNNING);
  EXPECT_EQ(Cached("R1"), "primary at cluster");
  EXPECT_EQ(Stored(ResourceDN("R1"), "vEKZUBState"), std::vector<std::string>{"0"});
  EXPECT_EQ(sim.Entries("scan").size(), 1u);
  // Scripts in their order, then the scan, then the start through loading.
  int two = LineOf("*** Executing script \"two\" at position 2 ***");
  int five = LineOf("*** Executing script \"five\" at position 5 ***");
  int scan = LineOf("ScanHandler(231.r862): Scanning for new devices.");
  int loading = LineOf("Resource event: R1, state 3");
  int running = LineOf("Resource event: R1, state 5");
  EXPECT_TRUE(two >= 0 && two < five && five < scan && scan < loading && loading < running)
      << two << " " << five << " " << scan << " " << loading << " " << running;
  EXPECT_EQ(LineOf("\"unload\""), -1);
}

TEST_F(ResourceControlTest, OnlineOfARunningResourceRecordsItAndRunsNothing) {
  AddEnabled("R1", false, "running");
  Set(ResourceDN("R1"), "vEKZUBLoadSettings", {Script("load", 1, 0x10)});
  Join();
  ASSERT_EQ(Cached("R1"), "secondary");

  ASSERT_EQ(ZUBLIB_OnlineResource("R1", nullptr), 0u);
  ASSERT_TRUE(WaitIdle("R1"));
  EXPECT_EQ(Cached("R1"), "primary at cluster");
  EXPECT_EQ(LineOf("Executing"), -1);
  EXPECT_EQ(LineOf("Resource event: R1"), -1);
  EXPECT_TRUE(sim.Entries("scan").empty());
}

TEST_F(ResourceControlTest, OfflineStopsTheResourceThenRunsTheUnloadScriptsAndScans) {
  // A running resource is stopped first; one that is offline already is
  // recorded after its unload scripts and the scan.
  for (const char* state : {"running", "offline"}) {
    SCOPED_TRACE(state);
    const std::string name = std::string("R_") + state;
    AddEnabled(name, true, state);
    Set(ResourceDN(name), "vEKZUBUnloadSettings", {Script("unload_" + name, 1, 0x30)});
  }
  Join();

  for (const char* state : {"running", "offline"}) {
    SCOPED_TRACE(state);
    const std::string name = std::string("R_") + state;
    log.Clear();
    sim.Must({"LOGCLEAR"});
    ASSERT_EQ(ZUBENG_ResourceControl(name.c_str(), 0, nullptr), 0u);
    EXPECT_TRUE(log.Contains("Resource(455.r862): Offlining resource " + name + ".  Status 0"));
    ASSERT_TRUE(WaitIdle(name.c_str()));
    EXPECT_EQ(SimState(name.c_str()), VEK_STATE_OFFLINE);
    EXPECT_EQ(Cached(name.c_str()), "secondary");
    EXPECT_EQ(Stored(ResourceDN(name), "vEKZUBState"), std::vector<std::string>{"1"});
    EXPECT_EQ(sim.Entries("scan").size(), 1u);
    int unload = LineOf("*** Executing script \"unload_" + name + "\"");
    int scan = LineOf("ScanHandler(231.r862): Scanning for new devices.");
    EXPECT_TRUE(unload >= 0 && unload < scan) << unload << " " << scan;
    int stopped = LineOf("Resource event: " + name + ", state 1");
    // One that shows offline is asked offline too (a start the services
    // have pending after a lost node is called off), with nothing to wait for.
    if (std::string(state) == "running") {
      EXPECT_TRUE(stopped >= 0 && stopped < unload) << stopped << " " << unload;
    }
  }
}

TEST_F(ResourceControlTest, ResourcesThatRefuseFailWithinTheirTimeOutAndStayWhereTheyWere) {
  g_cxSettings.SetStringSetting("resourceOnlineTimeout", "2");
  g_cxSettings.SetStringSetting("resourceOfflineTimeout", "2");
  struct {
    const char* name;
    const char* fail;
    bool online;
  } cases[] = {{"ON_COMATOSE", "comatose", true},
               {"ON_SILENT", "silent", true},
               {"OFF_COMATOSE", "comatose", false},
               {"OFF_SILENT", "silent", false}};
  for (const auto& c : cases) AddEnabled(c.name, !c.online, c.online ? "offline" : "running", c.fail);
  Join();

  auto start = Clock::now();
  for (const auto& c : cases)
    ASSERT_EQ(c.online ? ZUBLIB_OnlineResource(c.name, nullptr) : ZUBLIB_OfflineResource(c.name), 0u) << c.name;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Scan and time-out, with room for a loaded machine.
    ASSERT_TRUE(WaitIdle(c.name, 20000));
    EXPECT_EQ(Cached(c.name), c.online ? "secondary" : "primary at cluster");
    EXPECT_TRUE(log.Contains(std::string("Resource ") + c.name + " did not " +
                             (c.online ? "come online" : "go offline") + " within 2 seconds"));
    // The watch entry went with the item.
    EXPECT_EQ(g_cxResourceWatch.RemoveWatch(c.name), uint32_t{ERR_UNKNOWN});
  }
  EXPECT_LT(Waited(start), 20);
  // A failed offline leaves the unload scripts unrun and nothing written.
  EXPECT_EQ(Stored(ResourceDN("OFF_SILENT"), "vEKZUBState"), std::vector<std::string>{"0"});
}

TEST_F(ResourceControlTest, TwentyFiveEventsOfOtherStatesUseUpTheTries) {
  AddEnabled("R1", false, "offline", "silent");
  Join();
  ASSERT_EQ(ZUBLIB_OnlineResource("R1", nullptr), 0u);
  // Started, and silent from then on.
  ASSERT_TRUE(zubtest::WaitFor([&] { return SimState("R1") == VEK_STATE_LOADING; }, 20000));

  const char* states[] = {"moving", "loading"};
  for (int i = 0; i < 24; ++i) sim.Must({"SET", "R1", std::string("state=") + states[i % 2]});
  ASSERT_TRUE(zubtest::WaitFor([&] { return Lines("Resource event: R1,") == 24; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(Busy("R1"));

  auto last = Clock::now();
  sim.Must({"SET", "R1", "state=moving"});
  ASSERT_TRUE(WaitIdle("R1", 10000));
  EXPECT_LT(Waited(last), 20);  // released by the tries, before its time-out of 30 seconds
  EXPECT_TRUE(log.Contains("OnlineWork(235.r862): Resource R1 did not come online (state 8)"));
  EXPECT_EQ(Cached("R1"), "secondary");
}

TEST_F(ResourceControlTest, AChangeUnderWayCountsAsTheFirstEvent) {
  // Both answer "change under way" (2) for a resource that is loading; the
  // items wait for its events and finish when it gets where they want it.
  AddEnabled("R_ON", false, "loading");
  AddEnabled("R_OFF", true, "loading");
  Join();
  ASSERT_EQ(ZUBLIB_OnlineResource("R_ON", nullptr), 0u);
  ASSERT_EQ(ZUBLIB_OfflineResource("R_OFF"), 0u);
  // The offline asked at once; the online after its scan.
  ASSERT_TRUE(zubtest::WaitFor([&] { return LineOf("Scanning for new devices") >= 0; }, 20000));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_TRUE(Busy("R_ON"));
  EXPECT_TRUE(Busy("R_OFF"));

  sim.Must({"SET", "R_ON", "state=running"});
  sim.Must({"SET", "R_OFF", "state=offline"});
  ASSERT_TRUE(WaitIdle("R_ON", 10000));
  ASSERT_TRUE(WaitIdle("R_OFF", 20000));
  EXPECT_EQ(Cached("R_ON"), "primary at cluster");
  EXPECT_EQ(Cached("R_OFF"), "secondary");
  EXPECT_EQ(LineOf("did not"), -1);
}

TEST_F(ResourceControlTest, AChangeThatBeginsBeforeTheStartFailsTheOnline) {
  // Offline when queried, loading by the time it is started: the online
  // ends with the translated answer and the resource stays secondary.
  AddEnabled("R1", false, "offline");
  Set(ResourceDN("R1"), "vEKZUBLoadSettings", {Script("load", 1, 0x10)});
  Join();
  ASSERT_EQ(ZUBLIB_OnlineResource("R1", nullptr), 0u);
  // The scripts ran; the scan's gathering pause lies between them and the start.
  ASSERT_TRUE(zubtest::WaitFor([&] { return LineOf("Executing script \"load\"") >= 0; }, 20000));
  sim.Must({"SET", "R1", "state=loading"});
  ASSERT_TRUE(WaitIdle("R1", 20000));
  EXPECT_TRUE(log.Contains("ZubErr(215.r862): OnlineWork(228.r862): VEK Error: ZUB=0x000003EE, VEK=0x00000002"));
  EXPECT_EQ(Cached("R1"), "secondary");
  EXPECT_EQ(g_cxResourceWatch.RemoveWatch("R1"), uint32_t{ERR_UNKNOWN});
}

TEST_F(ResourceControlTest, ResourceControlChecksItsNamesAndTheBusyFlag) {
  AddEnabled("R1", false, "offline");
  Join();
  const std::string long129(129, 'n'), long128(128, 'n');
  struct {
    const char* resource;
    int online;
    const char* node;
    uint32_t result;
  } cases[] = {
      {nullptr, 1, nullptr, ERR_INVALID_PARAMETER},        {"", 1, nullptr, ERR_INVALID_PARAMETER},
      {long129.c_str(), 0, nullptr, ERR_INVALID_PARAMETER}, {"R1", 1, long129.c_str(), ERR_INVALID_PARAMETER},
      {"R1", 0, long129.c_str(), ERR_INVALID_PARAMETER},    {long128.c_str(), 1, long128.c_str(), ERR_INVALID_OBJECT},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ZUBENG_ResourceControl(c.resource, c.online, c.node), c.result)
        << (c.resource ? strlen(c.resource) : 0) << " " << (c.node ? strlen(c.node) : 0);
    EXPECT_FALSE(Busy("R1"));
  }

  ASSERT_EQ(ZUBSDK_ResourceControl("R1", 1, nullptr), 0u);
  EXPECT_EQ(ZUBENG_ResourceControl("R1", 1, nullptr), uint32_t{ERR_RESOURCE_BUSY});
  EXPECT_EQ(ZUBENG_ResourceControl("R1", 0, nullptr), uint32_t{ERR_RESOURCE_BUSY});
  EXPECT_TRUE(log.Contains("Resource(455.r862): Onlining resource R1.  Status 1030"));
  EXPECT_TRUE(log.Contains("Resource(455.r862): Offlining resource R1.  Status 1030"));
  EXPECT_TRUE(Busy("R1"));  // the first request's flag stays
  ASSERT_TRUE(WaitIdle("R1"));
  EXPECT_EQ(Cached("R1"), "primary at cluster");
}

TEST_F(ResourceControlTest, AnOnlineGoesToTheNamedNodeOrAnyNode) {
  struct {
    const char* resource;
    const char* node;
    const char* runsOn;
  } cases[] = {{"R_NAMED", "N1", "n1"}, {"R_NONE", "nowhere", "n0"}};
  for (const auto& c : cases) AddEnabled(c.resource, false, "offline");
  Join();
  // After this node: it stays the master, which starts the group's resources.
  sim.AddNode("n1");
  for (const auto& c : cases) ASSERT_EQ(ZUBENG_ResourceControl(c.resource, 1, c.node), 0u);
  for (const auto& c : cases) {
    ASSERT_TRUE(WaitIdle(c.resource));
    EXPECT_EQ(SimState(c.resource), VEK_STATE_RUNNING) << c.resource;
    EXPECT_NE(sim.Log().find(std::string("resource ") + c.resource + ": running on " + c.runsOn),
              std::string::npos)
        << sim.Log();
  }
}

// A refresh of every resource while one is busy: the record stays, is read
// again at the next refresh, and its flag keeps a second request out.
TEST_F(ResourceControlTest, RefreshOfEveryResourceKeepsTheBusyFlags) {
  AddEnabled("R1", false, "offline");
  Join();
  ASSERT_EQ(g_cxStatus.SetBusyFlag("R1"), 0u);  // as a migration's offline holds it
  ASSERT_EQ(g_cxStatus.RefreshLocalCache(0, 0, "*", 0), 0u);
  Set(ResourceDN("R1"), "vEKZUBPriority", {"7"});
  for (int refresh = 0; refresh < 2; ++refresh) {
    SCOPED_TRACE(refresh ? "after the next refresh" : "right after the announcement");
    if (refresh) {
      ASSERT_EQ(g_cxStatus.RefreshStatus(), 0u);
    }
    EXPECT_TRUE(Busy("R1"));
    EXPECT_EQ(ZUBLIB_OnlineResource("R1", nullptr), uint32_t{ERR_RESOURCE_BUSY});
    EXPECT_EQ(ZUBLIB_OfflineResource("R1"), uint32_t{ERR_RESOURCE_BUSY});
    EXPECT_EQ(Cached("R1"), "secondary");
  }
  // Read again all the same.
  statustest::CResourceCopy copy("R1");
  ASSERT_EQ(copy.rc, 0u);
  EXPECT_EQ(copy.resource->dwPriority, 7u);
  _XZUBRESOURCESTATUS one;
  memset(&one, 0, sizeof one);
  ASSERT_EQ(g_cxStatus.GetResourceData("R1", &one), 0u);
  EXPECT_EQ(one.dwFlags, ZUB_RESDATA_BUSY);  // the re-read mark does not show
  ASSERT_EQ(g_cxStatus.ClearBusyFlag("R1"), 0u);
}

// Whole seconds that pass only when a wait sleeps, a millisecond each.
class CFastClock : public CStatusClock {
 public:
  void SleepOneSecond() override {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ++seconds;
  }
  void Now(struct timeval* now) override {
    now->tv_sec = 1000000 + seconds.load();
    now->tv_usec = 0;
  }
  std::atomic<long> seconds{0};
};

// Time-outs that are no positive number wait the default of 300 seconds and
// end with the failure code, also for a resource that never gets there.
TEST_F(ResourceControlTest, TimeOutsWithoutAUsableValueEndAtTheDefault) {
  AddEnabled("ON", false, "offline", "silent");
  AddEnabled("OFF", true, "running", "silent");
  Join();
  for (const char* value : {"0", "abc", "-5", ""}) {
    for (bool online : {true, false}) {
      SCOPED_TRACE(std::string(online ? "online, " : "offline, ") + "'" + value + "'");
      g_cxSettings.SetStringSetting("resourceOnlineTimeout", value);
      g_cxSettings.SetStringSetting("resourceOfflineTimeout", value);
      CFastClock clock;
      CEvent::SetClock(&clock);
      log.Clear();
      uint32_t rc;
      if (online) {
        ASSERT_EQ(ZUBENG_ClaimOnline("ON"), 0u);  // the check its entry makes
        COnlineWork work("ON", nullptr);
        rc = work.DoWork();
      } else {
        COfflineWork work("OFF");
        rc = work.DoWork();
      }
      CEvent::SetClock(nullptr);
      EXPECT_EQ(rc, uint32_t{ERR_TIMEOUT});
      EXPECT_EQ(clock.seconds.load(), 300);
      EXPECT_TRUE(log.Contains(online ? "Resource ON did not come online within 300 seconds"
                                      : "Resource OFF did not go offline within 300 seconds"));
      // Put back where it started for the next round.
      sim.Must({"SET", online ? "ON" : "OFF", online ? "state=offline" : "state=running"});
    }
  }
  EXPECT_EQ(Cached("ON"), "secondary");
  EXPECT_EQ(Cached("OFF"), "primary at cluster");
}

// An online whose wait ends while the services still load keeps what its
// start owes the group: the copy may come up after all, and a debt forgiven
// then would leave it beside the copy of the cluster that owed. The debt
// stays until the load ends: kept if the copy runs, taken back if it went
// offline or failed. Nothing starts on it meanwhile. (One that did not run
// forgives it: migration_test.)
TEST_F(ResourceControlTest, AnOnlineWhoseWaitEndsWhileLoadingKeepsItsDebtsUntilTheLoadEnds) {
  struct {
    const char* name;
    int later;  // the services' event after the online ended
    bool forgiven;
    bool nodeLost;  // the copy's node left first: the services may start it again
  } cases[] = {{"R_FAILS", VEK_STATE_COMATOSE, true, false},
               {"R_STOPS", VEK_STATE_OFFLINE, true, false},
               {"R_RUNS", VEK_STATE_RUNNING, false, false},
               {"R_UNLOADS", VEK_STATE_UNLOADING, false, false},
               {"R_TAKEN", VEK_STATE_OFFLINE, false, true}};
  for (const auto& c : cases) AddEnabled(c.name, false, "offline", "silent");
  Join();
  g_cxSettings.SetStringSetting("resourceOnlineTimeout", "30");
  fakegroup::CFakeGroup group({"cluster", "c2", "c3"});
  fakegroup::CUseGroup use(&group);
  group["c3"].reachable = false;  // owed as the online is allowed
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string forgive = std::string("forgive c3 ") + c.name + " cluster";
    CFastClock clock;
    CEvent::SetClock(&clock);
    ASSERT_EQ(ZUBENG_ClaimOnline(c.name), 0u);
    EXPECT_TRUE(group.Called(std::string("owe c3 ") + c.name + " cluster"));
    COnlineWork work(c.name, nullptr);
    EXPECT_EQ(work.DoWork(), uint32_t{ERR_TIMEOUT});
    CEvent::SetClock(nullptr);
    EXPECT_EQ(SimState(c.name), VEK_STATE_LOADING);
    EXPECT_FALSE(group.Called(forgive));
    // A push queued for the online that has ended starts nothing.
    EXPECT_EQ(ZUBENG_StartFresh(c.name), uint32_t{ERR_INVALID_RESOURCE_STATE});
    g_cxStatus.ClearBusyFlag(c.name);

    if (c.nodeLost) ZubEng::Takeover().NodeLeft(ZubEng::TakeoverNow(), {c.name});
    VEK_RESOURCE record;
    ZubRes::PrepareRecord(&record, c.name);
    record.state = c.later;
    g_cxResourceWatch.ResourceEventHandler(&record);
    EXPECT_EQ(group.Called(forgive), c.forgiven);
    // Once it ran, going offline later takes back nothing; still unloading,
    // the offline it comes to does; restarted after its lost node, it ran.
    record.state = c.nodeLost ? VEK_STATE_RUNNING : VEK_STATE_OFFLINE;
    g_cxResourceWatch.ResourceEventHandler(&record);
    EXPECT_EQ(group.Called(forgive), c.later != VEK_STATE_RUNNING && !c.nodeLost);
  }
}

// The push an online's watch queued on "loading" wakes after the online
// ended and an offline took the resource down: it reads what was asked last
// and leaves the resource offline.
TEST_F(ResourceControlTest, AWatchsPushFollowsTheLastRequest) {
  AddEnabled("R1", false, "offline");
  Join();
  ASSERT_EQ(ZUBLIB_OnlineResource("R1", nullptr), 0u);
  ASSERT_TRUE(WaitIdle("R1"));
  // What the online's watch queues on an event that shows R1 elsewhere.
  CStateChangeWork push("R1", "", 0, VEK_STATE_RUNNING, g_cxResourceWatch.LastAsked("R1"));
  ASSERT_EQ(ZUBLIB_OfflineResource("R1"), 0u);
  ASSERT_TRUE(WaitIdle("R1"));
  ASSERT_EQ(SimState("R1"), VEK_STATE_OFFLINE);
  EXPECT_EQ(push.DoWork(), 0u);
  EXPECT_TRUE(log.Contains("StateChangeWork(217.r862): Not pushing resource R1 toward state 5: a later request for "
                           "it was accepted."));
  EXPECT_EQ(SimState("R1"), VEK_STATE_OFFLINE);

  // Nor does one of the request still in force once that request has
  // ended: nobody waits for the copy it would start.
  CStateChangeWork ended("R1", "", 0, VEK_STATE_RUNNING, g_cxResourceWatch.LastAsked("R1"));
  log.Clear();
  EXPECT_EQ(ended.DoWork(), 0u);
  EXPECT_TRUE(log.Contains("StateChangeWork(219.r862): Not pushing resource R1 toward state 5: the request it was "
                           "queued for has ended."));
  EXPECT_EQ(SimState("R1"), VEK_STATE_OFFLINE);

  // While its online waits, a push goes through the group's rule as the
  // online's start does: here it has that online's word and pushes.
  ASSERT_EQ(ZUBENG_ClaimOnline("R1"), 0u);
  CEvent waiting;
  ASSERT_EQ(g_cxResourceWatch.AddWatch("R1", "", 0, VEK_STATE_RUNNING, 25, &waiting), 0u);
  CStateChangeWork current("R1", "", 0, VEK_STATE_RUNNING, g_cxResourceWatch.LastAsked("R1"));
  EXPECT_EQ(current.DoWork(), 0u);
  EXPECT_NE(SimState("R1"), VEK_STATE_OFFLINE);
  g_cxResourceWatch.RemoveWatch("R1", &waiting);
  ZUBENG_StartEnded("R1", true);
  g_cxStatus.ClearBusyFlag("R1");
}

// A push whose start the group held back only for now (its fresh reading ran
// past the check's bound) is pushed again while its online waits: once the
// copy's load has failed no event comes any more, and the online would wait
// for nothing with the resource running nowhere. The next push reads the
// group again and starts it.
TEST_F(ResourceControlTest, APushHeldBackForNowIsPushedAgainWhileItsOnlineWaits) {
  AddEnabled("R1", false, "offline");
  Join();
  fakegroup::CFakeGroup group({"cluster", "c2", "c3"});
  fakegroup::CUseGroup use(&group);
  CTestClock clock(0);
  ZubMig::SetCheckClock(&clock);
  CEvent::SetClock(&clock);
  const unsigned ask = ZubMig::CLivePlace::AskBoundSeconds();
  auto standStill = [&](unsigned seconds) {
    for (unsigned i = 0; i < seconds; ++i) clock.SleepOneSecond();
  };
  ASSERT_EQ(ZUBENG_ClaimOnline("R1"), 0u);
  CEvent waiting;
  ASSERT_EQ(g_cxResourceWatch.AddWatch("R1", "", 0, VEK_STATE_RUNNING, 25, &waiting), 0u);
  // The online's first start failed its load long after the check: the
  // push reads the group again, and that reading stands still once.
  standStill(ask + 1);
  std::atomic<bool> frozen{false};
  group.onRead = [&](const std::string& cluster) {
    if (cluster == "c3" && !frozen.exchange(true)) standStill(3 * ask);
  };
  CStateChangeWork push("R1", "", 0, VEK_STATE_RUNNING, g_cxResourceWatch.LastAsked("R1"));
  EXPECT_EQ(push.DoWork(), 0u);
  EXPECT_TRUE(log.Contains("Resource(475.r862): Not onlining resource R1 at cluster cluster: its check took"));
  EXPECT_TRUE(log.Contains("StateChangeWork(221.r862): Resource R1: its start was held back for now (1030): "
                           "pushing it toward state 5 again while its request waits."));
  EXPECT_TRUE(zubtest::WaitFor([&] { return SimState("R1") != VEK_STATE_OFFLINE; }, 60000));
  EXPECT_EQ(Lines("Resource(481.r862)"), 0);
  g_cxResourceWatch.RemoveWatch("R1", &waiting);
  ZUBENG_StartEnded("R1", true);
  g_cxStatus.ClearBusyFlag("R1");
  CEvent::SetClock(nullptr);
  ZubMig::SetCheckClock(nullptr);
}

// A lost node's marks (cluster/takeover.h) end only with an offline that was
// accepted: a refused offline (busy, or a resource that is not cached) and
// an online leave them to their time.
TEST_F(ResourceControlTest, OnlyAnAcceptedOfflineEndsALostNodesMarks) {
  AddEnabled("R1", false, "offline");
  Join();
  const int64_t now = ZubEng::TakeoverNow();
  ZubEng::Takeover().NodeLeft(now, {"R1", "NOPE"});
  struct {
    const char* resource;
    int online;
    bool busy;  // the busy flag taken before
    uint32_t result;
    bool marked;  // R1's mark after it
  } const cases[] = {
      {"R1", 0, true, ERR_RESOURCE_BUSY, true},
      {"NOPE", 0, false, ERR_INVALID_OBJECT, true},
      {"R1", 1, false, ERR_SUCCESS, true},
      {"R1", 0, false, ERR_SUCCESS, false},
  };
  for (const auto& c : cases) {
    if (c.busy) {
      ASSERT_EQ(g_cxStatus.SetBusyFlag(c.resource), 0u);
    }
    EXPECT_EQ(ZUBENG_ResourceControl(c.resource, c.online, nullptr), c.result) << c.resource << " " << c.online;
    if (c.busy) g_cxStatus.ClearBusyFlag(c.resource);
    ASSERT_TRUE(WaitIdle("R1"));
    EXPECT_EQ(ZubEng::Takeover().MayRestart("R1", now), c.marked) << c.resource << " " << c.online;
  }
  EXPECT_TRUE(ZubEng::Takeover().MayRestart("NOPE", now));
  ZubEng::Takeover().OfflineAccepted("NOPE");
}

}  // namespace
