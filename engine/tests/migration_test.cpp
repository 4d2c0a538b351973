// Migration against the cluster services stand-in, a private directory and a
// peer cluster "c2" played by an object manager with the test provider: the
// request's checks and resolving, the work item's offline, online and
// clean-up on either side, its waits (on a test clock) and their ends.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>

#include <atomic>
#include <chrono>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <unistd.h>

#include "cluster/takeover.h"
#include "migration/clusterlist.h"
#include "migration/failoverretry.h"
#include "migration/liveplace.h"
#include "migration/migratework.h"
#include "migration/underway.h"
#include "migration/owedoffline.h"
#include "migration/resolve.h"
#include "fakegroup.h"
#include "peerfixture.h"
#include "resourcefixture.h"
#include "testclock.h"
#include "settings/enginesettings.h"
#include "zub/zuberror.h"
#include "zub/zubipcmsg.h"
#include "zubcimtest.h"
#include "zubeng/migration.h"
#include "zubeng/peers.h"
#include "zubeng/registration.h"

// The handler of IPC message 8, as the IPC server binds it.
extern "C" uint32_t ZUBSDK_SchedulePostMigrateCleanup(const char* resource, _ECLEANUP_TYPE type);

namespace {

using restest::Script;

std::string PeerPref(const std::string& cluster, int preference) {
  return "<peer><cluster>" + cluster + "</cluster><preference>" + std::to_string(preference) + "</preference></peer>";
}

_XZUBMIGRATEDATA Request(const char* resource, const char* source, const char* destination) {
  _XZUBMIGRATEDATA r;
  memset(&r, 0, sizeof r);
  r.qwSize = sizeof r;
  snprintf(r.szResource, sizeof r.szResource, "%s", resource);
  snprintf(r.szSource, sizeof r.szSource, "%s", source);
  snprintf(r.szDestination, sizeof r.szDestination, "%s", destination);
  return r;
}

// A migration whose cancellation the test decides.
class CCancellableMigrate : public CMigrateWork {
 public:
  using CMigrateWork::CMigrateWork;
  bool IsWorkCancelled() const override { return cancelled.load(); }
  std::atomic<bool> cancelled{false};
};

class MigrationTest : public peertest::PeerFixture<restest::ResourceFixture> {
 protected:
  MigrationTest() : PeerFixture("cluster c2 cn=c2,o=zub 1 3\n") {}

  void SetUp() override {
    PeerFixture::SetUp();
    // The items' own waits are real seconds; the migration's run on the
    // test clock, 20 ms a second (a minute of real time here).
    g_cxSettings.SetStringSetting("resourceOnlineTimeout", "3000");
    g_cxSettings.SetStringSetting("resourceOfflineTimeout", "3000");
    CMigrateWork::SetClock(&clock_);
    // The online check's own time passes only as it waits (or a test says):
    // the migrations' quick seconds on other threads would otherwise age
    // its answers while a real peer is asked.
    ZubMig::SetCheckClock(&checkClock_);
  }
  void TearDown() override {
    ZubMig::SetCheckClock(nullptr);
    ZubMig::SetHeldLostJudge(nullptr);
    CMigrateWork::SetClock(nullptr);
    PeerFixture::TearDown();
  }
  // c3, where nothing listens, as the group's tables would hold it after
  // the failover rule's time.
  static void GroupHoldsC3Lost() {
    ZubMig::SetHeldLostJudge([](const char* cluster) { return strcmp(cluster, "c3") == 0; });
  }

  // An enabled resource whose preferred peers are this cluster, c2 and c3
  // in that order.
  void AddMigratable(const std::string& name, bool primary, const std::string& simState) {
    AddEnabled(name, primary, simState);
    Set(ResourceDN(name), "vEKZUBPeers", {PeerPref("cluster", 0), PeerPref("c2", 1), PeerPref("c3", 2)});
  }
  // The group: this cluster and c2 at the test object manager (credentials
  // stored), c3 at an address where nothing listens, which the group holds
  // lost.
  void JoinGroup() {
    PeerFixture::JoinGroup({peertest::PeerXml("c3", "127.0.0.1:1")});
    ASSERT_EQ(g_bMaster.load(), 1);
    GroupHoldsC3Lost();
  }
  void PeerData(const std::string& lines) {
    peer_.SetData("cluster c2 cn=c2,o=zub 1 3\nresource R1 2 1 5\n" + lines);
  }
  // A status report of `peer` naming one resource in a state there.
  void Report(const char* peer, const char* resource, uint32_t state) {
    _XZUBSTATUS* status = ZUBLIB_AllocStatus();
    snprintf(status->szName, sizeof status->szName, "%s", peer);
    status->pResourceStatus = ZUBLIB_AllocResourceStatus();
    snprintf(status->pResourceStatus->szName, sizeof status->pResourceStatus->szName, "%s", resource);
    snprintf(status->pResourceStatus->szLocation, sizeof status->pResourceStatus->szLocation, "%s", peer);
    status->pResourceStatus->dwState = state;
    EXPECT_EQ(g_cxStatus.ProcessStatus(status), 0u);
    ZUBLIB_FreeStatus(status);
  }
  bool WaitLines(const std::string& text, int count) {
    return zubtest::WaitFor([&] { return Lines(text) >= count; }, 30000);
  }

  CTestClock clock_{20};
  CTestClock checkClock_{0};
};

TEST_F(MigrationTest, RequestChecks) {
  AddMigratable("R1", true, "running");
  AddResource("OFF", "vEKZUBState: 0\n");
  _XZUBMIGRATEDATA r = Request("R1", "", "c2");
  EXPECT_EQ(ZUBLIB_MigrateResource(&r), uint32_t{ERR_NOT_MEMBER});
  JoinGroup();

  EXPECT_EQ(ZUBLIB_MigrateResource(nullptr), uint32_t{ERR_INVALID_PARAMETER});
  _XZUBMIGRATEDATA badTag = r;
  badTag.qwSize = 1039;
  EXPECT_EQ(ZUBLIB_MigrateResource(&badTag), uint32_t{ERR_INVALID_PARAMETER});
  struct {
    const char *resource, *source, *destination;
    uint32_t code;
    const char* line;
  } cases[] = {
      {"OFF", "", "c2", ERR_NOT_ENABLED, nullptr},
      {"NOPE", "", "c2", ERR_INVALID_OBJECT, nullptr},
      {"R1", "c9", "c2", ERR_INVALID_CLUSTER_NAME,
       "Resource(724.r862): Not migrating resource.  'R1' is not configured to run on cluster 'c9'"},
      {"R1", "", "c9", ERR_INVALID_CLUSTER_NAME,
       "Resource(816.r862): Not migrating resource.  Unknown destination cluster: 'c9'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.resource + std::string(" ") + c.source + " -> " + c.destination);
    log.Clear();
    _XZUBMIGRATEDATA q = Request(c.resource, c.source, c.destination);
    EXPECT_EQ(ZUBLIB_MigrateResource(&q), c.code);
    if (c.line) {
      EXPECT_TRUE(log.Contains(c.line));
    }
  }
}

// The destination left empty: the first preferred peer that is not where the
// resource runs, not excluded, and this cluster or one that answers now
// (whatever the cached connection state says).
TEST_F(MigrationTest, DestinationChoice) {
  AddMigratable("R1", true, "running");
  AddMigratable("R2", false, "offline");
  JoinGroup();
  struct {
    const char* resource;
    const char* source;
    const char* destination;
    std::vector<const char*> skip;
    bool c2, c3;  // answers
    uint32_t code;
    const char *wantSource, *wantDestination;
  } cases[] = {
      {"R1", "*", "", {}, true, true, 0, "cluster", "c2"},
      {"R1", "", "", {"C2"}, true, true, 0, "cluster", "c3"},
      {"R1", "", "", {}, false, true, 0, "cluster", "c3"},
      {"R1", "", "", {"c2"}, true, false, ERR_NO_PEER_DATA, "", ""},
      {"R1", "", "", {"", "c3", "", "c2"}, true, true, ERR_NO_PEER_DATA, "", ""},
      // Running nowhere: this cluster qualifies first, whatever its state.
      {"R2", "*", "", {}, true, true, 0, "", "cluster"},
      {"R1", "", "C2", {}, false, true, 0, "cluster", "C2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.resource) + " " + c.source + " -> '" + c.destination + "'");
    fakegroup::CFakeGroup group({"cluster", "c2", "c3"});
    fakegroup::CUseGroup use(&group);
    group.Set("cluster", "R1", ZubMig::PLACE_RUNNING);
    group["c2"].reachable = c.c2;
    group["c3"].reachable = c.c3;
    // The cache says the opposite of what answers.
    ASSERT_NE(g_cxStatus.UpdatePeerData("c2", c.c2 ? CONN_CANNOT_CONNECT : CONN_OK), uint32_t{ERR_NO_PEER_DATA});
    ASSERT_NE(g_cxStatus.UpdatePeerData("c3", c.c3 ? CONN_CANNOT_CONNECT : CONN_OK), uint32_t{ERR_NO_PEER_DATA});
    _XZUBMIGRATEDATA r = Request(c.resource, c.source, c.destination);
    for (size_t i = 0; i < c.skip.size(); ++i) snprintf(r.aszSkip[i], sizeof r.aszSkip[i], "%s", c.skip[i]);
    EXPECT_EQ(ZUBLIB_UpdateTargets(&r), c.code);
    if (c.code != 0) continue;
    EXPECT_STREQ(r.szSource, c.wantSource);
    EXPECT_STREQ(r.szDestination, c.wantDestination);
  }
}

// The source, as the group says where the resource runs now, at a node
// whose cache lags: an empty one is where it runs (none when it runs
// nowhere); a named one must run it; a change under way anywhere is
// answered 1030; a destination that runs it already queues nothing. A
// cluster that cannot be asked is named in the line; one the cache places
// the resource at is the unreachable source.
TEST_F(MigrationTest, ResolveTheSource) {
  AddMigratable("R1", true, "running");  // cached primary here
  AddMigratable("R2", false, "offline");
  JoinGroup();
  Report("c3", "R2", RES_PRIMARY);  // cached primary at c3
  using ZubMig::PLACE_CHANGING;
  using ZubMig::PLACE_RUNNING;
  struct {
    const char *name, *resource, *source, *destination;
    const char* runs;  // the cluster that runs it now, "" none
    ZubMig::EPlace place;
    bool c3;  // c3 answers
    uint32_t code;
    const char *wantSource, *unreachable, *line;
  } cases[] = {
      {"fresh: moved to c2 since", "R1", "", "c3", "c2", PLACE_RUNNING, true, 0, "c2", "", nullptr},
      {"fresh named source", "R1", "c2", "c3", "c2", PLACE_RUNNING, true, 0, "c2", "", nullptr},
      {"stale named source", "R1", "cluster", "c3", "c2", PLACE_RUNNING, true, ERR_INVALID_RESOURCE_STATE, "", "",
       "Resource(729.r862): Resource 'R1' is not primary on cluster 'cluster' (running at c2): not migrating."},
      {"stale, to where it runs, c3 cut off", "R1", "cluster", "c2", "c2", PLACE_RUNNING, false, 0, "cluster", "",
       "Resource(818.r862): Resource 'R1' already runs at cluster 'c2': nothing to migrate (running at c2; not "
       "asked: c3 (cut off))."},
      {"running nowhere", "R1", "", "c2", "", PLACE_RUNNING, true, 0, "", "", nullptr},
      {"named source, running nowhere", "R1", "c2", "c3", "", PLACE_RUNNING, true, ERR_INVALID_RESOURCE_STATE, "",
       "", "Resource(729.r862): Resource 'R1' is not primary on cluster 'c2' (running nowhere): not migrating."},
      {"loading here", "R1", "", "c2", "cluster", PLACE_CHANGING, true, ERR_RESOURCE_BUSY, "", "",
       "Resource(721.r862): Not migrating resource 'R1' now: it is changing (changing at cluster)."},
      {"loading at c2", "R1", "cluster", "c3", "c2", PLACE_CHANGING, true, ERR_RESOURCE_BUSY, "", "", nullptr},
      {"to where it runs", "R1", "*", "c2", "c2", PLACE_RUNNING, true, 0, "c2", "", "Resource(818.r862)"},
      {"cached at c3, which is cut off", "R2", "", "c2", "", PLACE_RUNNING, false, 0, "", "c3",
       "Resource(737.r862): Connection to peer is down.  Not offlining resource R2 on peer c3"},
      {"cached at c3, which answers", "R2", "", "c2", "", PLACE_RUNNING, true, 0, "", "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fakegroup::CFakeGroup group({"cluster", "c2", "c3"});
    fakegroup::CUseGroup use(&group);
    if (c.runs[0]) {
      group.Set(c.runs, c.resource, c.place);
      if (c.place == PLACE_CHANGING) group.Changing(c.runs, c.resource, 100, PLACE_RUNNING);
    }
    group["c3"].reachable = c.c3;
    log.Clear();
    _XZUBMIGRATEDATA r = Request(c.resource, c.source, c.destination);
    std::string unreachable = "left over";
    EXPECT_EQ(ZUBLIB_UpdateTargets(&r, &unreachable), c.code);
    if (c.line) {
      EXPECT_TRUE(log.Contains(c.line)) << c.line;
    }
    if (c.code != 0) continue;
    EXPECT_STREQ(r.szSource, c.wantSource);
    EXPECT_EQ(unreachable, c.unreachable);
  }
  // A refused request, or one to where the resource runs, moves nothing and
  // answers as the resolving did.
  fakegroup::CFakeGroup group({"cluster", "c2", "c3"});
  fakegroup::CUseGroup use(&group);
  group.Set("c2", "R1", PLACE_RUNNING);
  log.Clear();
  _XZUBMIGRATEDATA r = Request("R1", "cluster", "c3");
  EXPECT_EQ(ZUBLIB_MigrateResource(&r), uint32_t{ERR_INVALID_RESOURCE_STATE});
  r = Request("R1", "", "c2");
  EXPECT_EQ(ZUBLIB_MigrateResource(&r), 0u);
  EXPECT_EQ(Lines("Resource(818.r862)"), 1);
  EXPECT_EQ(Lines("Resource(647.r862)"), 1);  // the refusal's
  EXPECT_EQ(Lines("MigrateWork("), 0);
  for (const std::string& call : group.calls) EXPECT_EQ(call.rfind("read ", 0), 0u) << call;
}

// An online asked for here (IPC message 3, which the object manager, the
// control files and the lab's tool send) of a resource of the group is
// refused while a peer that can be asked runs it or is changing it, or a
// peer cannot be asked.
// The group's rule before a copy starts here: refused while a cluster that
// answered runs it or changes it, or while the clusters that answered are
// not more than half of the group (a group of two: one); every cluster not
// asked is owed the offline. The claim shows to the peers before they are
// read; claims that meet are decided by name ("c2" before "cluster" before
// "zz").
TEST_F(MigrationTest, OnlineRefusedWhileAPeerRunsIt) {
  AddMigratable("R1", false, "offline");
  AddResource("LOCAL", "vEKZUBState: 1\n");  // not enabled for the group
  JoinGroup();
  using ZubMig::PLACE_CHANGING;
  using ZubMig::PLACE_RUNNING;
  const std::vector<std::string> three{"cluster", "c2", "c3"};
  struct {
    const char *name, *resource, *runs;
    ZubMig::EPlace place;
    std::vector<std::string> cutOff;
    uint32_t code;
    const char* line;
    std::vector<std::string> names = {"cluster", "c2", "c3"};
    const char* claims = nullptr;  // a peer that claims it at the same time
    int givesWayAfter = 0;         // ... and gives its claim up after this many reads of it (0: never)
    const char* owes = nullptr;
    int c2FailsReads = 0;  // c2 can be reached but does not answer this many reads
    std::vector<std::string> lost = {};  // the group's tables hold them lost
  } cases[] = {
      {"running at c2", "R1", "c2", PLACE_RUNNING, {}, ERR_INVALID_RESOURCE_STATE,
       "Resource(453.r862): Not onlining resource R1: it is running at cluster c2 (running at c2)."},
      {"loading at c2, c3 cut off", "R1", "c2", PLACE_CHANGING, {"c3"}, ERR_INVALID_RESOURCE_STATE,
       "Resource(453.r862): Not onlining resource R1: it is changing at cluster c2 (changing at c2; not asked: c3 "
       "(cut off))."},
      {"running at c3, which is cut off and held lost: two of three answered", "R1", "c3", PLACE_RUNNING, {"c3"}, 0,
       nullptr, three, nullptr, 0, "owe c3 R1 cluster"},
      // Takes connections but never answers: held back until the group
      // holds it lost.
      {"c2 silent, and held lost by the group", "R1", "", PLACE_RUNNING, {}, 0, nullptr, three, nullptr, 0,
       "owe c2 R1 cluster", 1 << 20, {"c2"}},
      {"c2 and c3 cut off", "R1", "", PLACE_RUNNING, {"c2", "c3"}, ERR_INVALID_RESOURCE_STATE,
       "Resource(461.r862): Not onlining resource R1 at cluster cluster: 1 of the group's 3 clusters answered, not "
       "more than half (running nowhere; not asked: c2 (cut off), c3 (cut off))."},
      {"a group of two, c2 cut off and held lost", "R1", "", PLACE_RUNNING, {"c2"}, 0, nullptr, {"cluster", "c2"},
       nullptr, 0, "owe c2 R1 cluster"},
      {"two of four answered", "R1", "", PLACE_RUNNING, {"c3", "c4"}, ERR_INVALID_RESOURCE_STATE,
       "Resource(461.r862): Not onlining resource R1 at cluster cluster: 2 of the group's 4 clusters answered",
       {"cluster", "c2", "c3", "c4"}},
      {"c2 claims it too", "R1", "", PLACE_RUNNING, {}, ERR_RESOURCE_BUSY,
       "Resource(463.r862): Not onlining resource R1 at cluster cluster: cluster c2 claims it at the same time and "
       "goes first (changing at c2).",
       three, "c2"},
      {"zz claims it too and gives way", "R1", "", PLACE_RUNNING, {}, 0,
       "Resource(465.r862): Resource R1 is claimed by cluster zz at the same time: waiting for it to give way "
       "(changing at zz).",
       {"cluster", "c2", "zz"}, "zz", 2},
      {"zz claims it and never gives way", "R1", "", PLACE_RUNNING, {}, ERR_RESOURCE_BUSY,
       "Resource(467.r862): Not onlining resource R1 at cluster cluster: cluster zz still claims it after",
       {"cluster", "c2", "zz"}, "zz"},
      // Its answer makes the majority: asked again rather than refused.
      {"c3 held lost, c2 does not answer at first", "R1", "", PLACE_RUNNING, {"c3"}, 0,
       "Resource(471.r862): Resource R1: cluster c2 takes connections but did not answer: asking it again",
       three, nullptr, 0, "owe c3 R1 cluster", 2},
      {"running nowhere", "R1", "", PLACE_RUNNING, {}, 0, nullptr},
      {"not a resource of the group", "LOCAL", "c2", PLACE_RUNNING, {}, 0, nullptr},
      // c2 can be reached, but its reads keep failing: asked again, then refused; it owes nothing.
      {"c2 reached but never answering", "R1", "", PLACE_RUNNING, {}, ERR_RESOURCE_BUSY,
       "Resource(473.r862): Not onlining resource R1 at cluster cluster: cluster c2 takes connections but did not "
       "answer within",
       three, nullptr, 0, nullptr, 1 << 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fakegroup::CFakeGroup group(c.names);
    fakegroup::CUseGroup use(&group);
    if (c.runs[0]) group.Set(c.runs, c.resource, c.place);
    if (c.place == PLACE_CHANGING) group.Changing(c.runs, c.resource, 100, PLACE_RUNNING);
    for (const std::string& cut : c.cutOff) group[cut].reachable = false;
    for (const std::string& l : c.lost) group[l].heldLost = true;
    group["c2"].failReads = c.c2FailsReads;
    if (c.claims) group.Claim(c.claims, c.resource, true);
    int claimReads = 0;
    uint32_t published = 0;
    group.onRead = [&](const std::string& cluster) {
      // What a peer reads of this cluster while it decides.
      _XZUBRESOURCEDATA* data = ZUBLIB_AllocResourceData();
      snprintf(data->xResource.szName, sizeof data->xResource.szName, "%s", c.resource);
      if (ZUBENG_GetResourceData(data) == 0) published = data->dwState;
      ZUBLIB_FreeResourceData(data, 1);
      if (c.claims && cluster == c.claims && c.givesWayAfter && ++claimReads > c.givesWayAfter)
        group.Claim(c.claims, c.resource, false);
    };
    log.Clear();
    EXPECT_EQ(ZUBENG_ResourceControl(c.resource, 1, nullptr), c.code);
    if (c.line) {
      EXPECT_TRUE(log.Contains(c.line)) << c.line;
    }
    if (std::string(c.resource) == "R1") {
      // The claim was up, beside the busy flag, whenever a peer was read.
      EXPECT_EQ(published & (ZUB_RESDATA_BUSY | ZUB_RESDATA_CLAIM), ZUB_RESDATA_BUSY | ZUB_RESDATA_CLAIM);
    }
    // This cluster's own place is not asked: it is where the online runs.
    for (const std::string& call : group.calls) EXPECT_EQ(call.find("read cluster"), std::string::npos) << call;
    ASSERT_TRUE(WaitIdle(c.resource));
    EXPECT_EQ(SimState(c.resource), c.code == 0 ? VEK_STATE_RUNNING : VEK_STATE_OFFLINE);
    EXPECT_EQ(group.Called("owe "), c.owes != nullptr);
    if (c.owes) {
      EXPECT_TRUE(group.Called(c.owes)) << c.owes;
    }
    if (c.code == 0) {
      ASSERT_EQ(ZUBLIB_OfflineResource(c.resource), 0u);
      ASSERT_TRUE(WaitIdle(c.resource));
    }
    // Past the check the claim is down; a refusal leaves nothing busy.
    bool claim = true;
    EXPECT_EQ(g_cxStatus.CheckClaim(c.resource, claim), 0u);
    EXPECT_FALSE(claim);
  }
}

// A group whose list the daemon stands still over (`atList`), before the
// check's own clock starts: time only its caller's wait counts.
class CStillAtList : public fakegroup::CFakeGroup {
 public:
  using CFakeGroup::CFakeGroup;
  std::function<void()> atList;
  std::vector<std::string> Clusters(const char* resource) override {
    if (atList) atList();
    return CFakeGroup::Clusters(resource);
  }
};

// A copy starts only on what the group said just now: a check whose reads
// grew old before it decided (a daemon that stood still meanwhile) reads
// again, and so does a start whose check is older than the ask bound; the
// clusters not asked are owed only once the services took the online, and
// forgiven when it did not run. Without the group's other clusters nothing
// starts.
TEST_F(MigrationTest, ACopyStartsOnlyOnFreshReads) {
  AddMigratable("R1", false, "offline");
  JoinGroup();
  const unsigned ask = ZubMig::CLivePlace::AskBoundSeconds();
  auto standStill = [&](unsigned seconds) {
    for (unsigned i = 0; i < seconds; ++i) checkClock_.SleepOneSecond();
  };
  auto drop = [&] {
    ZUBENG_StartEnded("R1", true);
    g_cxStatus.SetClaim("R1", false);
    g_cxStatus.ClearBusyFlag("R1");
  };
  // c2 was read offline; then this daemon stands still while c2 starts it.
  // Or zz, which goes after this cluster, was read claiming it too.
  struct {
    const char* what;
    unsigned frozen;
    uint32_t code;
    const char* line;
    bool zzClaims = false;
  } stale[] = {
      {"reads that grew old during the check are taken again", ask + 1, ERR_INVALID_RESOURCE_STATE,
       "Resource(453.r862): Not onlining resource R1: it is running at cluster c2"},
      {"a check past its bound starts nothing", 3 * ask, ERR_RESOURCE_BUSY,
       "Resource(475.r862): Not onlining resource R1 at cluster cluster: its check took"},
      // A claim read only before the stand-still is no claim that never gave way.
      {"a claim read before this daemon stood still past the bound", 3 * ask, ERR_RESOURCE_BUSY,
       "Resource(475.r862): Not onlining resource R1 at cluster cluster: its check took", true},
  };
  for (const auto& c : stale) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> names{"cluster", "c2", "c3"};
    if (c.zzClaims) names.push_back("zz");
    fakegroup::CFakeGroup group(names);
    fakegroup::CUseGroup use(&group);
    bool frozen = false;
    if (c.zzClaims) group.Claim("zz", "R1", true);
    group.onRead = [&](const std::string& cluster) {
      if (cluster != "c3" || frozen) return;
      frozen = true;
      standStill(c.frozen);
      if (!c.zzClaims) group.Set("c2", "R1", ZubMig::PLACE_RUNNING);
    };
    log.Clear();
    EXPECT_EQ(ZUBENG_ClaimOnline("R1"), c.code);
    EXPECT_TRUE(log.Contains(c.line)) << c.line;
    EXPECT_EQ(Lines("Resource(467.r862)"), 0);
    if (c.code == ERR_INVALID_RESOURCE_STATE) {
      EXPECT_EQ(Lines("Resource(479.r862): Resource R1: the group's answers are"), 1);
    }
  }
  {
    SCOPED_TRACE("a start long after its check");
    fakegroup::CFakeGroup group({"cluster", "c2", "c3"});
    fakegroup::CUseGroup use(&group);
    ASSERT_EQ(ZUBENG_ClaimOnline("R1"), 0u);
    EXPECT_EQ(ZUBENG_StartFresh("R1"), 0u);  // at once: the check's reads stand
    standStill(ask + 1);
    group.Set("c3", "R1", ZubMig::PLACE_RUNNING);
    log.Clear();
    EXPECT_EQ(ZUBENG_StartFresh("R1"), uint32_t{ERR_INVALID_RESOURCE_STATE});
    EXPECT_EQ(Lines("Resource(483.r862): Resource R1: the group was read"), 1);
    EXPECT_TRUE(log.Contains("Resource(453.r862): Not onlining resource R1: it is running at cluster c3"));
    // Its permit is gone: a push that comes later starts nothing either.
    group.Set("c3", "R1", ZubMig::PLACE_OFFLINE);
    log.Clear();
    EXPECT_EQ(ZUBENG_StartFresh("R1"), uint32_t{ERR_INVALID_RESOURCE_STATE});
    EXPECT_EQ(Lines("Resource(481.r862): Not starting resource R1: no online of it"), 1);
    drop();
  }
  {
    // Held back only for now, a start is read again by the next push while
    // its online waits; refused by what the group said, it is not.
    SCOPED_TRACE("a start held back for now reads the group again at the next push");
    fakegroup::CFakeGroup group({"cluster", "c2", "c3"});
    fakegroup::CUseGroup use(&group);
    ASSERT_EQ(ZUBENG_ClaimOnline("R1"), 0u);
    standStill(ask + 1);
    bool frozen = false;
    group.onRead = [&](const std::string& cluster) {
      if (cluster != "c3" || frozen) return;
      frozen = true;
      standStill(3 * ask);
    };
    log.Clear();
    EXPECT_EQ(ZUBENG_StartFresh("R1"), uint32_t{ERR_RESOURCE_BUSY});
    EXPECT_TRUE(log.Contains("Resource(475.r862): Not onlining resource R1 at cluster cluster: its check took"));
    log.Clear();
    EXPECT_EQ(ZUBENG_StartFresh("R1"), 0u);
    EXPECT_EQ(Lines("Resource(483.r862): Resource R1: the group was read"), 1);
    EXPECT_EQ(Lines("Resource(481.r862)"), 0);
    drop();
  }
  {
    SCOPED_TRACE("a start whose debts took long to write reads the group again, a few times at most");
    fakegroup::CFakeGroup group({"cluster", "c2", "c3"});
    fakegroup::CUseGroup use(&group);
    group["c3"].reachable = false;  // owed at every reading
    ASSERT_EQ(ZUBENG_ClaimOnline("R1"), 0u);
    int slow = 0;  // how many writes of debts still take past the ask bound
    group.onOwe = [&] {
      if (slow-- > 0) standStill(ask + 1);
    };
    struct {
      int slow;
      uint32_t code;
      int readings;
    } rounds[] = {{1, 0u, 2}, {100, ERR_RESOURCE_BUSY, 3}};
    for (const auto& r : rounds) {
      standStill(ask + 1);
      slow = r.slow;
      log.Clear();
      EXPECT_EQ(ZUBENG_StartFresh("R1"), r.code);
      EXPECT_EQ(Lines("Resource(483.r862): Resource R1: the group was read"), r.readings);
    }
    EXPECT_EQ(Lines("Resource(487.r862): Not starting resource R1: the group's answers were"), 1);
    // The refused start kept what it owed, to be forgiven as it ends.
    ZUBENG_StartEnded("R1", false);
    EXPECT_TRUE(group.Called("forgive c3 R1 cluster"));
    drop();
  }
  {
    // An online whose start would come after its caller stopped waiting
    // starts nothing, whichever part of it took the time: the line says
    // which, the debts are taken back and no permit is left for a push.
    const unsigned caller = g_cxSettings.GetSecondsSetting("ipcResponseTimeout", 45);
    struct {
      const char* what;
      bool stillBeforeCheck;  // the daemon stands still as the check takes up the group's list
      bool slowOwe;           // the directory holds the debt's write
      const char* line;
      const char* other;
      bool owed;
    } late[] = {
        {"a check that allowed it past the caller's wait writes no debt", true, false,
         "Resource(488.r862): Not onlining resource R1: its check allowed it 46 s after it was asked, past its "
         "caller's 45 s.",
         "Resource(489.r862)", false},
        {"debts whose writes outlast the caller's wait", false, true,
         "Resource(489.r862): Not onlining resource R1 at cluster cluster: writing the offlines it owes took until "
         "46 s after its check began, past its caller's 45 s.",
         "Resource(488.r862)", true},
    };
    for (const auto& c : late) {
      SCOPED_TRACE(c.what);
      CStillAtList group({"cluster", "c2", "c3"});
      fakegroup::CUseGroup use(&group);
      group["c3"].reachable = false;  // owed as the online is allowed
      if (c.stillBeforeCheck) group.atList = [&] { standStill(caller + 1); };
      if (c.slowOwe) group.onOwe = [&] { standStill(caller + 1); };
      log.Clear();
      EXPECT_EQ(ZUBENG_ClaimOnline("R1"), uint32_t{ERR_RESOURCE_BUSY});
      EXPECT_EQ(Lines(c.line), 1) << c.line;
      EXPECT_EQ(Lines(c.other), 0);
      EXPECT_EQ(group.Called("owe c3 R1 cluster"), c.owed);
      EXPECT_EQ(group.Called("forgive c3 R1 cluster"), c.owed);
      EXPECT_FALSE(ZUBENG_OwesOffline("R1", "c3"));
      bool busy = true;
      EXPECT_EQ(g_cxStatus.CheckBusyFlag("R1", busy), 0u);
      EXPECT_FALSE(busy);
      group.atList = nullptr;
      group.onOwe = nullptr;
      log.Clear();
      EXPECT_EQ(ZUBENG_StartFresh("R1"), uint32_t{ERR_INVALID_RESOURCE_STATE});
      EXPECT_EQ(Lines("Resource(481.r862): Not starting resource R1: no online of it"), 1);
    }
    // A copy whose online's wait ended while it loaded keeps what it owes
    // until its load ends, also when a later online of it comes too late.
    for (bool running : {true, false}) {
      SCOPED_TRACE(running ? "a late online beside a copy that comes up" : "a late online beside a load that fails");
      CStillAtList group({"cluster", "c2", "c3"});
      fakegroup::CUseGroup use(&group);
      group["c3"].reachable = false;
      ASSERT_EQ(ZUBENG_ClaimOnline("R1"), 0u);
      ASSERT_TRUE(group.Called("owe c3 R1 cluster"));
      ZUBENG_StartLoading("R1");  // its online's wait ended
      g_cxStatus.ClearBusyFlag("R1");
      group.atList = [&] { standStill(caller + 1); };
      log.Clear();
      EXPECT_EQ(ZUBENG_ClaimOnline("R1"), uint32_t{ERR_RESOURCE_BUSY});
      EXPECT_EQ(Lines("Resource(488.r862)"), 1);
      EXPECT_FALSE(group.Called("forgive c3 R1 cluster"));
      group.atList = nullptr;
      ZUBENG_StartSettled("R1", running);
      EXPECT_EQ(group.Called("forgive c3 R1 cluster"), !running);
      EXPECT_EQ(ZUBENG_StartFresh("R1"), uint32_t{ERR_INVALID_RESOURCE_STATE});
    }
  }
  {
    SCOPED_TRACE("debts before the start, forgiven when it did not run");
    fakegroup::CFakeGroup group({"cluster", "c2", "c3"});
    fakegroup::CUseGroup use(&group);
    group["c3"].reachable = false;  // nothing takes a connection there
    ASSERT_EQ(ZUBENG_ClaimOnline("R1"), 0u);
    EXPECT_TRUE(group.Called("owe c3 R1 cluster"));
    ASSERT_EQ(ZUBENG_StartFresh("R1"), 0u);
    EXPECT_FALSE(group.Called("forgive "));
    ZUBENG_StartEnded("R1", false);
    EXPECT_TRUE(group.Called("forgive c3 R1 cluster"));
    drop();
  }
  {
    SCOPED_TRACE("the group's clusters cannot be read");
    fakegroup::CFakeGroup group(std::vector<std::string>{});
    fakegroup::CUseGroup use(&group);
    log.Clear();
    EXPECT_EQ(ZUBENG_ClaimOnline("R1"), uint32_t{ERR_INVALID_RESOURCE_STATE});
    EXPECT_TRUE(log.Contains("Resource(477.r862): Not onlining resource R1 at cluster cluster: the group's clusters "
                             "cannot be read."));
    EXPECT_FALSE(group.Called("read "));
  }
  bool busy = true;
  EXPECT_EQ(g_cxStatus.CheckBusyFlag("R1", busy), 0u);
  EXPECT_FALSE(busy);
}

// On a node that is not the master an online of a resource of the group is
// the master's to claim and decide (the peers read the master's claims): it
// goes to the cluster's object manager and nothing starts here. A resource
// outside the group starts here as before.
TEST_F(MigrationTest, AnOnlineOnANodeThatIsNotTheMasterIsTheMasters) {
  AddMigratable("R1", false, "offline");
  AddResource("LOCAL", "vEKZUBState: 1\n");
  JoinGroup();
  fakegroup::CFakeGroup group({"cluster", "c2", "c3"});
  fakegroup::CUseGroup use(&group);
  g_bMaster.store(0);
  log.Clear();
  EXPECT_EQ(ZUBENG_ResourceControl("R1", 1, "n2"), 0u);
  EXPECT_TRUE(group.Called("online cluster R1 n2"));
  EXPECT_TRUE(log.Contains("Resource(457.r862): Onlining resource R1 through the master node of cluster cluster."));
  bool busy = true;
  EXPECT_EQ(g_cxStatus.CheckBusyFlag("R1", busy), 0u);
  EXPECT_FALSE(busy);
  EXPECT_EQ(SimState("R1"), VEK_STATE_OFFLINE);

  EXPECT_EQ(ZUBENG_ResourceControl("LOCAL", 1, nullptr), 0u);
  EXPECT_FALSE(group.Called("online cluster LOCAL"));
  g_bMaster.store(1);
  ASSERT_TRUE(WaitIdle("LOCAL"));
  EXPECT_EQ(SimState("LOCAL"), VEK_STATE_RUNNING);
  ASSERT_EQ(ZUBLIB_OfflineResource("LOCAL"), 0u);
  ASSERT_TRUE(WaitIdle("LOCAL"));
}

// Just after the master changed, the cluster's object manager may still
// lead back to this node: the hand to the master reaches this daemon again,
// marked as handed over (as the provider passes bForwarded on). It is
// refused at once instead of handed on once more, and the first caller gets
// that refusal; the master takes a marked online like any other.
TEST_F(MigrationTest, AnOnlineHandedToTheMasterIsNeverHandedOnAgain) {
  class CLoopBack : public fakegroup::CFakeGroup {
   public:
    using CFakeGroup::CFakeGroup;
    uint32_t HandToMaster(const char* cluster, const char* resource, const char* node) override {
      calls.push_back(std::string("hand ") + cluster + " " + resource);
      // A hop too many ends the loop here rather than in the test's stack.
      if (++hops > 2) return ERR_TIMEOUT;
      return ZUBENG_ResourceControl(resource, 1 | ZUBIPC_ONLINE_FORWARDED, node);
    }
    int hops = 0;
  };
  AddMigratable("R1", false, "offline");
  JoinGroup();
  CLoopBack group({"cluster", "c2", "c3"});
  fakegroup::CUseGroup use(&group);
  g_bMaster.store(0);
  log.Clear();
  EXPECT_EQ(ZUBENG_ResourceControl("R1", 1, "n2"), uint32_t{ERR_NOT_MEMBER});
  EXPECT_EQ(group.calls, std::vector<std::string>{"hand cluster R1"});
  EXPECT_TRUE(log.Contains("Resource(459.r862): Not onlining resource R1: it was handed here as to the master node "
                           "of cluster cluster, and this node is not the master."));
  EXPECT_EQ(Lines("Resource(455.r862): Onlining resource R1.  Status 1024"), 2);  // both hops answer
  bool busy = true;
  EXPECT_EQ(g_cxStatus.CheckBusyFlag("R1", busy), 0u);
  EXPECT_FALSE(busy);

  g_bMaster.store(1);
  EXPECT_EQ(ZUBENG_ResourceControl("R1", 1 | ZUBIPC_ONLINE_FORWARDED, nullptr), 0u);
  EXPECT_EQ(group.hops, 1);
  ASSERT_TRUE(WaitIdle("R1"));
  EXPECT_EQ(SimState("R1"), VEK_STATE_RUNNING);
  ASSERT_EQ(ZUBLIB_OfflineResource("R1"), 0u);
  ASSERT_TRUE(WaitIdle("R1"));
}

// A failover's migration that did not land is asked again as the failover
// asked it (source and exclusions) while the resource runs nowhere, once
// per try, and forgotten once it runs somewhere.
TEST_F(MigrationTest, AFailoverThatDidNotLandIsTriedAgain) {
  AddMigratable("R1", false, "offline");
  JoinGroup();
  ZubMig::ForgetAllFailovers();
  fakegroup::CFakeGroup group({"cluster", "c2", "c3"});
  fakegroup::CUseGroup use(&group);
  group["c3"].reachable = false;  // the lost cluster
  _XZUBMIGRATEDATA r = Request("R1", "c3", "");
  snprintf(r.szNode, sizeof r.szNode, "*");
  snprintf(r.aszSkip[0], sizeof r.aszSkip[0], "c3");
  // Refused while it changes elsewhere, it is kept as well: that load may fail.
  group.Set("c2", "R1", ZubMig::PLACE_CHANGING);
  EXPECT_EQ(ZubMig::MigrateSingle(&r, nullptr, true), uint32_t{ERR_RESOURCE_BUSY});
  EXPECT_EQ(ZubMig::RememberedFailovers().size(), 1u);
  group.Set("c2", "R1", ZubMig::PLACE_OFFLINE);
  ZubMig::RememberFailover(r);
  const std::string again = "MigrateWork(236.r862): Resource R1, failed over off cluster c3, runs nowhere (running "
                            "nowhere; not asked: c3 (cut off)): trying its failover again.";
  ZUBLIB_RetryFailovers("c3");
  EXPECT_EQ(Lines(again), 1);
  ASSERT_TRUE(zubtest::WaitFor([] { return !ZubMig::MigrationPending("R1"); }, 30000));
  EXPECT_TRUE(group.Called("online cluster R1"));
  EXPECT_EQ(group.Get("cluster", "R1"), ZubMig::PLACE_RUNNING);
  // Runs now: forgotten, not tried again.
  ZUBLIB_RetryFailovers("c3");
  EXPECT_EQ(Lines(again), 1);
  EXPECT_TRUE(ZubMig::RememberedFailovers().empty());
  // Another still unhealthy cluster's are kept until it is healthy again.
  ZubMig::RememberFailover(r);
  ZUBLIB_ForgetFailovers("c2");
  EXPECT_EQ(ZubMig::RememberedFailovers().size(), 1u);
  ZUBLIB_ForgetFailovers("c3");
  EXPECT_TRUE(ZubMig::RememberedFailovers().empty());
}

// "*" queues one migration per enabled resource, or with a named source per
// enabled resource primary there; one the cache does not know is passed over
// like one that is not enabled. Each migration ends at once here: the
// destination c3 cannot be reached.
TEST_F(MigrationTest, EveryResource) {
  // R0, listed first, has no object yet: the cache does not know it.
  sim.Must({"ADDRES", "R0"});
  AddMigratable("R1", true, "running");
  AddMigratable("R2", false, "offline");
  AddResource("OFF", "vEKZUBState: 0\n");
  JoinGroup();
  for (const char* name : {"R1", "R2", "OFF"}) ASSERT_EQ(g_cxStatus.RefreshLocalCache(0, 0, name, 0), 0u) << name;
  ASSERT_EQ(Cached("R0"), "not cached");

  _XZUBMIGRATEDATA r = Request("*", "*", "c3");
  EXPECT_EQ(ZUBLIB_MigrateResource(&r), 0u);
  EXPECT_TRUE(log.Contains("Resource(647.r862): Migrating resource 'R1' from 'cluster' to 'c3':  Status 0"));
  EXPECT_TRUE(log.Contains("Resource(647.r862): Migrating resource 'R2' from '' to 'c3':  Status 0"));
  EXPECT_EQ(Lines("Resource(647.r862)"), 2);
  EXPECT_TRUE(WaitLines("Could not connect to destination : c3.", 2));

  log.Clear();
  r = Request("*", ".", "c3");
  EXPECT_EQ(ZUBLIB_MigrateResource(&r), 0u);
  EXPECT_TRUE(log.Contains("Resource(647.r862): Migrating resource 'R1' from 'cluster' to 'c3':  Status 0"));
  EXPECT_TRUE(log.Contains(
      "Resource(334.r862): Resource 'R2' is not primary on cluster 'cluster': not scheduling migration."));
  EXPECT_EQ(Lines("Resource(647.r862)"), 1);
  EXPECT_TRUE(WaitLines("Could not connect to destination : c3.", 1));
  // Nothing moved.
  EXPECT_EQ(Cached("R1"), "primary at cluster");
  EXPECT_EQ(SimState("R1"), VEK_STATE_RUNNING);
}

// The engine's own steps on either side of c2 (this cluster's services
// here, c2's object manager there), run on this thread: c2's data turns as
// c2 would once its step was asked. An offline here whose record is lost
// (the directory cannot be written) still counts: the services stopped it.
TEST_F(MigrationTest, OfflineOnlineAndCleanUp) {
  struct {
    const char* name;
    bool fromHere;       // this cluster is the source, else c2
    const char* peer;    // c2's data, before and after its step
    uint32_t code;
    const char* line;  // a line the run must log
    bool moved;
    bool recordLost = false;
  } cases[] = {
      {"to c2, the offline's record lost", true, "status R1 c2 1 0\nafter zubOnline\nresource R1 2 1 5\nstatus R1 c2 0 0\n", 0,
       "OfflineWork(196.r862): Resource R1 is offline, but recording it secondary failed", true, true},
      {"from c2", false, "status R1 c2 0 0\nafter zubOffline\nresource R1 2 1 5\nstatus R1 c2 1 0\n", 0,
       "MigrateWork(135.r862): Schedule Offline 'R1' CIM method result=0", true},
      {"c2 refuses the offline", false, "status R1 c2 0 0\nreturn zubOffline 1030\n", ERR_RESOURCE_BUSY,
       "MigrateWork(135.r862): Schedule Offline 'R1' CIM method result=1030", false},
  };
  AddMigratable("R1", false, "offline");
  JoinGroup();
  const std::string tmp = root + "/tmp", away = root + "/tmp.away";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // R1 starts where the source is.
    if (c.fromHere) {
      ASSERT_EQ(ZUBLIB_OnlineResource("R1", nullptr), 0u);
    } else if (Cached("R1") != "secondary") {
      ASSERT_EQ(ZUBLIB_OfflineResource("R1"), 0u);
    }
    ASSERT_TRUE(WaitIdle("R1"));
    PeerData(c.peer);
    peer_.ClearCalls();
    log.Clear();
    // The directory fails from the offline's start to its record.
    if (c.recordLost) {
      // c2's client is made (and its credentials read) before.
      ASSERT_TRUE(ZubMig::Ops().Reachable("c2"));
      ASSERT_EQ(rename(tmp.c_str(), away.c_str()), 0);
    }
    std::thread turn([&] {
      if (c.recordLost && WaitLines("OfflineWork(196.r862)", 1)) rename(away.c_str(), tmp.c_str());
    });
    _XZUBMIGRATEDATA r = Request("R1", c.fromHere ? "cluster" : "c2", c.fromHere ? "c2" : "cluster");
    CMigrateWork work(&r);
    EXPECT_EQ(work.DoWork(), c.code);
    turn.join();
    if (c.line) {
      EXPECT_TRUE(log.Contains(c.line)) << c.line;
    }
    const std::string calls = peer_.Calls();
    EXPECT_EQ(calls.find("zubOnline") != std::string::npos, c.fromHere && c.moved) << calls;
    EXPECT_EQ(calls.find("zubOffline") != std::string::npos, !c.fromHere) << calls;
    if (c.fromHere) {
      EXPECT_NE(calls.find("strNode:string=*"), std::string::npos) << calls;
      EXPECT_TRUE(WaitLines("PostMigrateCleanupWork(152.r862): Post Migrate Cleanup Work - End.  Type: 0, Result: 0", 1));
      // Whatever the lost record said, the next refresh follows the services.
      ZUBENG_ReconcileRecords();
      EXPECT_EQ(Cached("R1"), "secondary");
      EXPECT_EQ(SimState("R1"), VEK_STATE_OFFLINE);
    } else {
      EXPECT_EQ(Cached("R1"), c.moved ? "primary at cluster" : "secondary");
      EXPECT_EQ(SimState("R1"), c.moved ? VEK_STATE_RUNNING : VEK_STATE_OFFLINE);
      EXPECT_EQ(calls.find("zubPostMigrateCleanup") != std::string::npos, c.moved) << calls;
      if (c.moved) {
        EXPECT_NE(calls.find("nType:sint32=0"), std::string::npos) << calls;
      }
    }
  }
}

// A resource that stays busy: 1029 at the first poll at or after the
// time-out; a time-out of 0 is the default of 300 seconds.
TEST_F(MigrationTest, BusyWaitTimesOut) {
  AddMigratable("R1", true, "running");
  JoinGroup();
  ASSERT_EQ(g_cxStatus.SetBusyFlag("R1"), 0u);
  struct {
    unsigned timeout;
    int polls;
    long seconds;
  } cases[] = {{25, 4, 30}, {30, 4, 30}, {1, 2, 10}, {0, 31, 300}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.timeout);
    CTestClock clock(0);
    CMigrateWork::SetClock(&clock);
    log.Clear();
    _XZUBMIGRATEDATA r = Request("R1", "cluster", "c2");
    CMigrateWork work(&r);
    EXPECT_EQ(work.BusyWait(c.timeout, 1, "cluster"), uint32_t{ERR_TIMEOUT});
    EXPECT_EQ(Lines("MigrateWork(373.r862): Waiting for ZUB to complete work on resource R1 ..."), c.polls);
    EXPECT_EQ(clock.Seconds(), c.seconds);
  }
  CMigrateWork::SetClock(&clock_);
  ASSERT_EQ(g_cxStatus.ClearBusyFlag("R1"), 0u);
}

// Shutdown during a wait ends it within about a second, not at the time-out.
TEST_F(MigrationTest, CancellationEndsTheWait) {
  AddMigratable("R1", true, "running");
  JoinGroup();
  ASSERT_EQ(g_cxStatus.SetBusyFlag("R1"), 0u);
  CMigrateWork::SetClock(nullptr);
  _XZUBMIGRATEDATA r = Request("R1", "cluster", "c2");
  CCancellableMigrate work(&r);
  std::atomic<uint32_t> result{0};
  std::atomic<bool> done{false};
  std::thread waiter([&] {
    result = work.BusyWait(300, 1, "cluster");
    done = true;
  });
  ASSERT_TRUE(WaitLines("MigrateWork(373.r862)", 1));
  auto start = std::chrono::steady_clock::now();
  work.cancelled = true;
  EXPECT_TRUE(zubtest::WaitFor([&] { return done.load(); }, 5000));
  waiter.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_EQ(result.load(), uint32_t{ERR_UNKNOWN});
  EXPECT_TRUE(log.Contains("MigrateWork(478.r862): Stopped waiting for resource R1: the engine is shutting down"));
  ASSERT_EQ(g_cxStatus.ClearBusyFlag("R1"), 0u);
}

// The clean-up request of a peer (IPC message 8) and its types.
TEST_F(MigrationTest, CleanUpTypes) {
  JoinGroup();
  sim.Must({"LOGCLEAR"});
  for (uint32_t type : {0u, 1u, 5u}) {
    SCOPED_TRACE(type);
    log.Clear();
    EXPECT_EQ(ZUBSDK_SchedulePostMigrateCleanup("ignored", static_cast<_ECLEANUP_TYPE>(type)), 0u);
    std::string end = "PostMigrateCleanupWork(152.r862): Post Migrate Cleanup Work - End.  Type: " +
                      std::to_string(type) + ", Result: " + (type == 5 ? "1006" : "0");
    EXPECT_TRUE(WaitLines(end, 1));
  }
  // Only the rescan scanned, with a rebuild.
  EXPECT_EQ(sim.Entries("scan").size(), 1u);
}

// A change the cluster services have under way (an online that the engine
// of a lost master node started, say) reads busy in the status the peers
// read, until it ends.
TEST_F(MigrationTest, AChangeUnderWayReadsBusy) {
  AddMigratable("R1", false, "offline");
  JoinGroup();
  auto flags = [] {
    _XZUBSTATUS* status = ZUBLIB_AllocStatus();
    uint32_t found = 0xffffffffu;
    if (g_cxStatus.GetStatus(status) == 0)
      for (const _XZUBRESOURCESTATUS* s = status->pResourceStatus; s; s = s->pNext)
        if (strcmp(s->szName, "R1") == 0) found = s->dwFlags | (s->dwState << 8);
    ZUBLIB_FreeStatus(status);
    // The object manager's copy (message 2) carries the same busy bit.
    _XZUBRESOURCEDATA* data = ZUBLIB_AllocResourceData();
    snprintf(data->xResource.szName, sizeof data->xResource.szName, "R1");
    if (ZUBENG_GetResourceData(data) != 0 || (data->dwState & ZUB_RESDATA_BUSY) != (found & ZUB_RESDATA_BUSY))
      found = 0xfffffffeu;
    ZUBLIB_FreeResourceData(data, 1);
    return found;
  };
  // Flags and state: busy and secondary, then idle and primary.
  const uint32_t loading = ZUB_RESDATA_BUSY | (RES_SECONDARY << 8), running = RES_PRIMARY << 8;
  ASSERT_EQ(flags(), uint32_t{RES_SECONDARY << 8});
  for (const char* state : {"loading", "moving"}) {
    SCOPED_TRACE(state);
    sim.Must({"SET", "R1", std::string("state=") + state});
    EXPECT_TRUE(zubtest::WaitFor([&] { return flags() == loading; }, 10000)) << flags();
    bool busy = true;
    ASSERT_EQ(g_cxStatus.CheckBusyFlag("R1", busy), 0u);
    EXPECT_FALSE(busy);  // the engine's own flag: its operations are not refused
    sim.Must({"SET", "R1", "state=offline"});
    EXPECT_TRUE(zubtest::WaitFor([&] { return flags() == uint32_t{RES_SECONDARY << 8}; }, 10000)) << flags();
  }
  sim.Must({"SET", "R1", "state=loading"});
  ASSERT_TRUE(zubtest::WaitFor([&] { return flags() == loading; }, 10000));
  sim.Must({"SET", "R1", "state=running"});
  EXPECT_TRUE(zubtest::WaitFor([&] { return flags() == running; }, 10000)) << flags();
}

// This cluster's answer to a peer (message 2), one line per resource:
// "name location primary|secondary", then " unknown" and " busy" as flagged.
std::vector<std::string> AnswerToPeers() {
  std::vector<std::string> out;
  _XZUBRESOURCEDATA* data = ZUBLIB_AllocResourceData();
  if (ZUBENG_GetResourceData(data) == 0)
    for (const _XZUBRESOURCEDATA* d = data; d; d = d->pNext)
      out.push_back(std::string(d->xResource.szName) + " " + d->szLocation +
                    ((d->xResource.dwFlags & ZUB_RESOURCE_SECONDARY) ? " secondary" : " primary") +
                    ((d->dwState & ZUB_RESDATA_UNKNOWN) ? " unknown" : "") +
                    ((d->dwState & ZUB_RESDATA_BUSY) ? " busy" : ""));
  ZUBLIB_FreeResourceData(data, 1);
  std::sort(out.begin(), out.end());
  return out;
}

// A cluster that cannot read its services names the resource unknown (with
// busy, for askers that know only that bit; only busy while its own engine
// onlines or offlines it) instead of answering from its cache, and gives a resource its cache does not have yet from its
// services (enabled, so that the object manager serves its status); the
// asker counts it as not asked about that resource.
TEST_F(MigrationTest, APeerThatCannotReadItsServicesSaysSo) {
  using Strings = std::vector<std::string>;
  AddMigratable("R1", true, "running");
  JoinGroup();
  // Not in the directory: never cached. Offline, R8 needs no record.
  for (const char* r : {"R8", "R9"}) sim.Must({"ADDRES", r});
  sim.Must({"SET", "R9", "state=running"});
  EXPECT_EQ(AnswerToPeers(), (Strings{"R1 cluster primary", "R9 cluster primary"}));
  g_bMember.store(0);
  EXPECT_EQ(AnswerToPeers(), (Strings{"R1 cluster primary unknown busy"}));
  g_bMember.store(1);
  // The services fail every query from now on.
  sim.Must({"INJECT", "5", "ResourceControl", "100000"});
  EXPECT_EQ(AnswerToPeers(),
            (Strings{"R1 cluster primary unknown busy", "R8  secondary unknown busy", "R9  secondary unknown busy"}));
  // One this engine is onlining or offlining itself reads changing all the same.
  ASSERT_EQ(g_cxStatus.SetBusyFlag("R1"), 0u);
  EXPECT_EQ(AnswerToPeers(),
            (Strings{"R1 cluster primary busy", "R8  secondary unknown busy", "R9  secondary unknown busy"}));
  ASSERT_EQ(g_cxStatus.ClearBusyFlag("R1"), 0u);

  // Such an answer from c2 over the wire.
  PeerData("status R1 c2 1 17\nstatus R2 c2 0 0\n");  // unknown and busy
  ZubMig::CLivePlace one, every;
  one.Read("R1", 0, {"c2"});
  EXPECT_FALSE(one.Answered("c2"));
  EXPECT_EQ(one.Describe("R1"), "running nowhere; not asked: c2 (cannot read its services)");
  every.Read("*", 0, {"c2"});
  EXPECT_EQ(every.At("c2", "R1"), ZubMig::PLACE_UNREADABLE);
  EXPECT_EQ(every.At("c2", "R2"), ZubMig::PLACE_RUNNING);
  EXPECT_FALSE(every.Answered("c2", "R1"));
}

// After a lost node, a resource this cluster held reads offline until the
// services start it on another node: for a takeover's time it reads
// changing, to the peers and to this cluster's own decisions, unless an
// offline of it was accepted here since.
TEST_F(MigrationTest, AResourceALostNodeHeldReadsChangingForATakeover) {
  using Strings = std::vector<std::string>;
  AddMigratable("R1", true, "offline");
  JoinGroup();
  auto local = [] {
    ZubMig::CLivePlace live;
    live.Read("R1", 0, {"cluster"});
    return live.At("cluster", "R1");
  };
  ASSERT_EQ(local(), ZubMig::PLACE_OFFLINE);
  const int64_t now = ZubEng::TakeoverNow();
  ZubEng::Takeover().NodeLeft(now, {"R1"});
  EXPECT_EQ(local(), ZubMig::PLACE_CHANGING);
  EXPECT_EQ(AnswerToPeers(), (Strings{"R1 cluster primary busy"}));

  struct Case {
    int64_t at;
    const char* resource;
    bool restarts;
  } const cases[] = {{now, "R1", true}, {now + ZubEng::kTakeoverSeconds, "R1", true},
                     {now + ZubEng::kTakeoverSeconds + 1, "R1", false}, {now, "R2", false}};
  for (const Case& c : cases)
    EXPECT_EQ(ZubEng::Takeover().MayRestart(c.resource, c.at), c.restarts) << c.resource << " at +" << c.at - now;

  ZubEng::Takeover().OfflineAccepted("R1");
  EXPECT_EQ(local(), ZubMig::PLACE_OFFLINE);
  EXPECT_FALSE(ZubEng::Takeover().MayRestart("R1", now));
}

// A claim beside a copy that runs there is that copy, not a bare claim
// that may give way: over the wire and in this cluster's own read.
TEST_F(MigrationTest, AClaimBesideARunningCopyIsTheCopy) {
  AddMigratable("R1", true, "running");
  JoinGroup();
  PeerData("status R1 c2 0 9\nstatus R2 c2 1 9\n");  // busy and claim: running at c2, and offline there
  ZubMig::CLivePlace peer;
  peer.Read("*", 0, {"c2"});
  EXPECT_EQ(peer.At("c2", "R1"), ZubMig::PLACE_CHANGING);
  EXPECT_FALSE(peer.Claimed("c2", "R1"));
  EXPECT_TRUE(peer.Claimed("c2", "R2"));

  ASSERT_EQ(g_cxStatus.SetBusyFlag("R1"), 0u);
  g_cxStatus.SetClaim("R1", true);
  ZubMig::CLivePlace here;
  here.Read("R1", 0, {"cluster"});
  EXPECT_EQ(here.At("cluster", "R1"), ZubMig::PLACE_CHANGING);
  EXPECT_FALSE(here.Claimed("cluster", "R1"));
  g_cxStatus.SetClaim("R1", false);
  g_cxStatus.ClearBusyFlag("R1");
}

// A group whose live read cannot start (no thread for an asker).
class CNoThreads : public fakegroup::CFakeGroup {
 public:
  CNoThreads() : CFakeGroup({"cluster", "c2", "c3"}) {}
  std::vector<std::string> Clusters(const char*) override {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "thread");
  }
};

// The C entries that reach the live read refuse what they could not check,
// and nothing leaves them as an exception.
TEST_F(MigrationTest, TheLiveReadsFailuresEndAsCodes) {
  AddMigratable("R1", false, "offline");
  JoinGroup();
  CNoThreads group;
  fakegroup::CUseGroup use(&group);
  _XZUBMIGRATEDATA one = Request("R1", "", "c2"), every = Request("*", "*", "c2");
  EXPECT_NE(ZUBENG_ResourceControl("R1", 1, nullptr), 0u);
  EXPECT_NE(ZUBENG_OnlineAllowed("R1"), 0u);
  EXPECT_NE(ZUBLIB_MigrateResource(&one), 0u);
  EXPECT_NE(ZUBLIB_MigrateResource(&every), 0u);
  EXPECT_NE(ZUBLIB_UpdateTargets(&one), 0u);
  EXPECT_FALSE(group.Called("online"));
}

// The owed offlines in the cluster's directory object, as "resource source
// destination".
std::vector<std::string> StoredDebts() {
  std::vector<ZubMig::XDebt> debts;
  std::vector<std::string> out;
  if (!ZubMig::ReadStoredDebts(&debts)) out.push_back("unreadable");
  for (const auto& d : debts) out.push_back(d.resource + " " + d.source + " " + d.destination);
  return out;
}

// The cluster's lists change one item at a time: what another node put
// there meanwhile stays, and a change already made counts as made.
TEST_F(MigrationTest, ClusterListChangesOneItemAtATime) {
  using Items = std::vector<std::vector<std::string>>;
  JoinGroup();
  const char* attribute = ZubMig::kUnderWayAttribute;
  const std::vector<std::string> theirs{"R1", "c1", "c2", "0"}, mine{"R2", "c1", "c3", "1"};
  auto stored = [&] {
    Items items;
    EXPECT_TRUE(ZubMig::ReadClusterList(attribute, 4, &items));
    std::sort(items.begin(), items.end());
    return items;
  };
  ASSERT_TRUE(ZubMig::ChangeClusterList(attribute, theirs, true));  // another node's
  for (int twice = 0; twice < 2; ++twice) EXPECT_TRUE(ZubMig::ChangeClusterList(attribute, mine, true));
  EXPECT_EQ(stored(), (Items{theirs, mine}));
  for (int twice = 0; twice < 2; ++twice) EXPECT_TRUE(ZubMig::ChangeClusterList(attribute, mine, false));
  EXPECT_EQ(stored(), (Items{theirs}));
  EXPECT_TRUE(ZubMig::ChangeClusterList(attribute, theirs, false));
  EXPECT_EQ(stored(), Items{});
}

// The directory's owed offlines, where another node changes one of them
// between this node's read and its own changes.
class CInterleavedDebts : public ZubMig::IOwedStore {
 public:
  ZubMig::IOwedStore& dir = ZubMig::DirectoryOwedStore();
  bool ReadStored(std::vector<ZubMig::XDebt>* debts) override {
    const bool read = dir.ReadStored(debts);
    if (!other.empty()) {
      EXPECT_TRUE(ZubMig::ChangeClusterList(ZubMig::kOwedAttribute, other, otherAdds));
    }
    other.clear();
    return read;
  }
  bool AddStored(const ZubMig::XDebt& d) override { return dir.AddStored(d); }
  bool RemoveStored(const ZubMig::XDebt& d) override { return dir.RemoveStored(d); }
  bool WritePending(const std::vector<ZubMig::XDebt>& debts) override { return dir.WritePending(debts); }
  std::vector<ZubMig::XDebt> ReadPending() override { return dir.ReadPending(); }
  std::vector<std::string> other;  // the other node's debt, changed at the next read
  bool otherAdds = false;
};

// Two nodes changing the cluster's debts at once lose nothing: a debt one
// adds while the other pays or updates another stays, and one the other
// paid does not come back.
TEST_F(MigrationTest, DebtsChangedByTwoNodesAtOnce) {
  using Strings = std::vector<std::string>;
  JoinGroup();
  CInterleavedDebts store;
  ZubMig::SetOwedStore(&store);
  struct {
    const char* name;
    Strings before;                     // this node's debts, stored first
    std::vector<std::string> other;     // the other node's debt
    bool otherAdds;                     // it adds it (or pays it, stored first)
    std::vector<std::string> mine;      // this node's new or updated debt
    Strings after;
  } cases[] = {
      {"this node adds, the other pays", {}, {"R2", "c2", "cluster"}, false, {"R1", "c3", "cluster"},
       {"R1 c3 cluster"}},
      {"this node updates, the other adds", {"R1 c3 cluster"}, {"R2", "c2", "cluster"}, true,
       {"R1", "c3", "c9"}, {"R1 c3 c9", "R2 c2 cluster"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ZubMig::ForgetOwedOfflines();
    for (const std::string& d : c.before) {
      std::istringstream in(d);
      std::string r, s, t;
      in >> r >> s >> t;
      ZUBENG_OweOffline(r.c_str(), s.c_str(), t.c_str());
    }
    if (!c.otherAdds) {
      ASSERT_TRUE(ZubMig::ChangeClusterList(ZubMig::kOwedAttribute, c.other, true));
    }
    store.other = c.other;
    store.otherAdds = c.otherAdds;
    ZUBENG_OweOffline(c.mine[0].c_str(), c.mine[1].c_str(), c.mine[2].c_str());
    EXPECT_TRUE(store.other.empty());
    Strings stored = StoredDebts();
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, c.after);
  }
  ZubMig::ForgetOwedOfflines();
  ZubMig::SetOwedStore(nullptr);
}

// The master takes up what another node of its cluster owes after the
// engine's own half minute, not sooner: the directory is read again on the
// check's clock, the one a test or a simulated group moves.
TEST_F(MigrationTest, MasterReadsOtherNodesDebtsAgainAfterHalfAMinute) {
  JoinGroup();
  ZubMig::ForgetOwedOfflines();
  ZUBENG_LoadOwedOfflines();
  ASSERT_TRUE(ZubMig::ChangeClusterList(ZubMig::kOwedAttribute, {"R2", "c3", "cluster"}, true));  // another node's
  struct {
    unsigned seconds;  // more on the check's clock before a peer's report
    bool held;
  } steps[] = {{29, false}, {1, true}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.seconds);
    for (unsigned i = 0; i < step.seconds; ++i) checkClock_.SleepOneSecond();
    // A report that names no resource of it: only the list's age matters.
    ZUBENG_PeerReportsPrimary("c3", {"R9"});
    EXPECT_EQ(ZUBENG_HoldsOwedOffline("R2"), step.held);
  }
  ZubMig::ForgetOwedOfflines();
}

// The directory's owed offlines, counting what reaches it.
class CCountedDebts : public ZubMig::IOwedStore {
 public:
  ZubMig::IOwedStore& dir = ZubMig::DirectoryOwedStore();
  bool ReadStored(std::vector<ZubMig::XDebt>* debts) override { return ++calls, dir.ReadStored(debts); }
  bool AddStored(const ZubMig::XDebt& d) override { return ++calls, dir.AddStored(d); }
  bool RemoveStored(const ZubMig::XDebt& d) override { return ++calls, dir.RemoveStored(d); }
  bool WritePending(const std::vector<ZubMig::XDebt>& debts) override { return ++calls, dir.WritePending(debts); }
  std::vector<ZubMig::XDebt> ReadPending() override { return ++calls, dir.ReadPending(); }
  int calls = 0;
};

// A start that reads the group again owes the same debt again: the
// directory, which holds it already, is not asked (on a slow one, each
// write would age the start's reads past their bound); a debt to another
// place is written.
TEST_F(MigrationTest, OwingTheSameDebtAgainLeavesTheDirectoryAlone) {
  JoinGroup();
  CCountedDebts store;
  ZubMig::SetOwedStore(&store);
  ZubMig::ForgetOwedOfflines();
  ZUBENG_OweOffline("R1", "c3", "cluster");
  ASSERT_GT(store.calls, 0);
  store.calls = 0;
  ZUBENG_OweOffline("R1", "c3", "cluster");
  EXPECT_EQ(store.calls, 0);
  EXPECT_EQ(StoredDebts(), std::vector<std::string>{"R1 c3 cluster"});
  store.calls = 0;
  ZUBENG_OweOffline("R1", "c3", "c2");
  EXPECT_GT(store.calls, 0);
  EXPECT_EQ(StoredDebts(), std::vector<std::string>{"R1 c3 c2"});
  ZubMig::ForgetOwedOfflines();
  ZubMig::SetOwedStore(nullptr);
}

// A migration whose source could not be reached leaves that source owing the
// offline, kept in the cluster's directory object; the source's report of the
// resource primary has the master node take it, read live, only beside an
// idle copy elsewhere. A new master or a restarted daemon finds it in the
// directory; a debt updated during its heal stays; what the directory could
// not take waits in the local record for the next start.
TEST_F(MigrationTest, OwedOfflines) {
  using Strings = std::vector<std::string>;
  AddMigratable("R1", false, "offline");
  JoinGroup();
  ZubMig::ForgetOwedOfflines();
  ASSERT_NE(g_cxStatus.UpdatePeerData("c2", CONN_OK), uint32_t{ERR_NO_PEER_DATA});
  PeerData("status R1 c2 1 0\n");

  // R1 runs at c3 as far as this cluster knows, and c3 is out of reach.
  Report("c3", "R1", RES_PRIMARY);
  _XZUBMIGRATEDATA r = Request("R1", "", "cluster");
  std::string unreachable;
  ASSERT_EQ(ZUBLIB_UpdateTargets(&r, &unreachable), 0u);
  ASSERT_EQ(unreachable, "c3");
  CMigrateWork migration(&r, unreachable.c_str());
  EXPECT_EQ(migration.DoWork(), 0u);
  EXPECT_EQ(Cached("R1"), "primary at cluster");
  EXPECT_EQ(ZubMig::OwedOfflines(), Strings{"R1 c3 cluster"});
  EXPECT_EQ(StoredDebts(), Strings{"R1 c3 cluster"});
  EXPECT_TRUE(log.Contains("OwedOffline(84.r862): Resource R1 is online at cluster cluster while cluster c3 could "
                           "not be reached: its offline there is owed"));
  // c3 reports it while still out of reach for the offline: kept.
  Report("c3", "R1", RES_PRIMARY);
  EXPECT_TRUE(WaitLines("OwedOffline(55.r862): The offline of resource R1 at cluster c3 waits: cluster c3 cannot be "
                        "asked", 1));
  EXPECT_TRUE(zubtest::WaitFor([] { return ZubMig::OwedOfflines() == Strings{"R1 c3 cluster"}; }));

  // The same debt of c2, which answers and runs R1 until its offline.
  struct {
    const char* name;
    uint32_t reported;  // R1's state in c2's report
    bool busyHere, master, primaryHere;
    bool fresh;              // this node forgot it first (a new master, a restart)
    const char* update;      // the debt's new destination, set while its offline runs
    const char* line;        // logged, or null: nothing asked for
    const char* owedAfter;   // c2's debt afterwards, or null
  } cases[] = {
      {"c2 reports it secondary", RES_SECONDARY, false, true, true, false, nullptr, nullptr, "R1 c2 cluster"},
      {"not the master node", RES_PRIMARY, false, false, true, false, nullptr, nullptr, "R1 c2 cluster"},
      {"busy here", RES_PRIMARY, true, true, true, false, nullptr,
       "OwedOffline(55.r862): The offline of resource R1 at cluster c2 waits: it is changing at cluster cluster",
       "R1 c2 cluster"},
      {"settled here", RES_PRIMARY, false, true, true, false, nullptr,
       "OwedOffline(76.r862): Resource R1 is offline at cluster c2, clean-up asked for", nullptr},
      {"a new master finds it", RES_PRIMARY, false, true, true, true, nullptr,
       "OwedOffline(76.r862): Resource R1 is offline at cluster c2, clean-up asked for", nullptr},
      {"updated during its offline", RES_PRIMARY, false, true, true, false, "c9",
       "OwedOffline(76.r862): Resource R1 is offline at cluster c2, clean-up asked for", "R1 c2 c9"},
      {"nowhere else that answers", RES_PRIMARY, false, true, false, false, nullptr,
       "OwedOffline(55.r862): The offline of resource R1 at cluster c2 waits: it runs nowhere else that answered, "
       "and cluster(s) c3 cannot be asked",
       "R1 c2 cluster"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // c2 plays its part of an offline: secondary as its answer leaves, or
    // still busy with it until the debt's update when the case has one.
    PeerData(std::string("status R1 c2 0 0\nafter zubOffline\nresource R1 2 1 5\nstatus R1 c2 ") +
             (c.update ? "0 1" : "1 0") + "\n");
    ZUBENG_OweOffline("R1", "c2", "cluster");
    if (c.fresh) {
      ZubMig::DropOwedOfflinesInMemory();
      ASSERT_TRUE(ZubMig::OwedOfflines().empty());
    }
    if (!c.primaryHere) {
      ASSERT_EQ(ZUBLIB_OfflineResource("R1"), 0u);
      ASSERT_TRUE(WaitIdle("R1"));
    }
    if (c.busyHere) {
      ASSERT_EQ(g_cxStatus.SetBusyFlag("R1"), 0u);
    }
    g_bMaster.store(c.master ? 1 : 0);
    peer_.ClearCalls();
    log.Clear();
    std::atomic<bool> over{false};
    std::thread source([&] {
      if (!c.update) return;
      zubtest::WaitFor([&] { return over.load() || peer_.Calls().find("zubOffline") != std::string::npos; }, 30000);
      if (over.load()) return;
      ZUBENG_OweOffline("R1", "c2", c.update);
      PeerData("status R1 c2 1 0\n");
    });
    Report("c2", "R1", c.reported);
    g_bMaster.store(1);
    if (c.line) {
      EXPECT_TRUE(WaitLines(c.line, 1));
    }
    Strings owed{"R1 c3 cluster"};
    if (c.owedAfter) owed.push_back(c.owedAfter);
    EXPECT_TRUE(zubtest::WaitFor([&] { return ZubMig::OwedOfflines() == owed && StoredDebts() == owed; }));
    EXPECT_EQ(StoredDebts(), owed);
    over.store(true);
    source.join();
    if (c.busyHere) {
      ASSERT_EQ(g_cxStatus.ClearBusyFlag("R1"), 0u);
    }
    const std::string calls = peer_.Calls();
    if (!c.primaryHere) {
      // Back here for the next case: c2's copy gone first, as the group's
      // rule starts no second one.
      PeerData("status R1 c2 1 0\n");
      ASSERT_EQ(ZUBLIB_OnlineResource("R1", ""), 0u);
      ASSERT_TRUE(WaitIdle("R1"));
    }
    const bool asked = c.line && strstr(c.line, "(76.r862)");
    EXPECT_EQ(calls.find("zubOffline") != std::string::npos, asked) << calls;
    EXPECT_EQ(calls.find("zubPostMigrateCleanup") != std::string::npos, asked) << calls;
    if (!c.line) {
      EXPECT_EQ(Lines("OwedOffline(100.r862)"), 0);
    }
    ZubMig::ForgetOwedOfflines();
    ZUBENG_OweOffline("R1", "c3", "cluster");
  }
  ZubMig::ForgetOwedOfflines();
}

// A debt the directory cannot take waits in the local record, and the next
// start stores it.
TEST_F(MigrationTest, OwedOfflineWaitsForTheDirectory) {
  JoinGroup();
  ZubMig::ForgetOwedOfflines();
  const CDsmlString dn = g_strClusterDN.Get();
  g_strClusterDN.Set("cn=gone,o=nowhere");
  log.Clear();
  ZUBENG_OweOffline("R1", "c2", "cluster");
  EXPECT_TRUE(log.Contains("OwedOffline(120.r862): Cannot read the owed offlines in the directory object of cluster"));
  const std::string record = root + ZubMig::kOwedRecordFile;
  EXPECT_EQ(access(record.c_str(), F_OK), 0);
  g_strClusterDN.Set(dn);
  ZubMig::DropOwedOfflinesInMemory();
  ZUBENG_LoadOwedOfflines();
  EXPECT_TRUE(log.Contains("OwedOffline(140.r862): The offline of resource R1 owed by cluster c2 (online at cluster "
                           "cluster) was not yet in the cluster's directory: keeping it"));
  EXPECT_EQ(StoredDebts(), std::vector<std::string>{"R1 c2 cluster"});
  EXPECT_NE(access(record.c_str(), F_OK), 0);
  ZubMig::ForgetOwedOfflines();
}

// The cluster's directory, which can be read but refuses writes.
class CWriteRefusingDebts : public ZubMig::IOwedStore {
 public:
  ZubMig::IOwedStore& dir = ZubMig::DirectoryOwedStore();
  bool ReadStored(std::vector<ZubMig::XDebt>* debts) override { return dir.ReadStored(debts); }
  bool AddStored(const ZubMig::XDebt& d) override { return !refuses && dir.AddStored(d); }
  bool RemoveStored(const ZubMig::XDebt& d) override { return !refuses && dir.RemoveStored(d); }
  bool WritePending(const std::vector<ZubMig::XDebt>& debts) override { return dir.WritePending(debts); }
  std::vector<ZubMig::XDebt> ReadPending() override { return dir.ReadPending(); }
  bool refuses = false;
};

// A debt this node paid while its directory refused writes stays paid when
// the daemon starts again, and leaves the directory once it takes writes;
// a debt another node stored meanwhile stays.
TEST_F(MigrationTest, APaymentTheDirectoryRefusedSurvivesAStart) {
  using Strings = std::vector<std::string>;
  JoinGroup();
  CWriteRefusingDebts store;
  ZubMig::SetOwedStore(&store);
  ZubMig::ForgetOwedOfflines();
  ZUBENG_OweOffline("R1", "c2", "cluster");
  ASSERT_EQ(StoredDebts(), Strings{"R1 c2 cluster"});
  store.refuses = true;
  log.Clear();
  ZUBENG_ForgiveOffline("R1", "c2", "cluster");
  EXPECT_TRUE(log.Contains("OwedOffline(120.r862): Cannot write the owed offlines in the directory object of cluster"));
  ASSERT_TRUE(ZubMig::ChangeClusterList(ZubMig::kOwedAttribute, {"R2", "c3", "cluster"}, true));  // another node's
  for (int starts = 0; starts < 2; ++starts) {
    ZubMig::DropOwedOfflinesInMemory();
    ZUBENG_LoadOwedOfflines();
    EXPECT_FALSE(ZUBENG_HoldsOwedOffline("R1"));
    EXPECT_EQ(ZubMig::OwedOfflines(), Strings{"R2 c3 cluster"});
  }
  EXPECT_EQ(StoredDebts(), (Strings{"R1 c2 cluster", "R2 c3 cluster"}));
  store.refuses = false;
  ZubMig::DropOwedOfflinesInMemory();
  ZUBENG_LoadOwedOfflines();
  EXPECT_EQ(StoredDebts(), Strings{"R2 c3 cluster"});
  EXPECT_EQ(ZubMig::OwedOfflines(), Strings{"R2 c3 cluster"});
  EXPECT_NE(access((root + ZubMig::kOwedRecordFile).c_str(), F_OK), 0);
  ZubMig::ForgetOwedOfflines();
  ZubMig::SetOwedStore(nullptr);
}

// A daemon that starts holds the debts of its cluster's directory at once:
// peers read them from its memory to settle debts that cross, before any
// report has made it read the directory.
TEST_F(MigrationTest, StartTakesUpTheDirectorysDebts) {
  JoinGroup();
  ZubMig::ForgetOwedOfflines();
  ZUBENG_OweOffline("R1", "c2", "cluster");
  ZubMig::DropOwedOfflinesInMemory();
  ASSERT_FALSE(ZUBENG_HoldsOwedOffline("R1"));
  ZUBENG_LoadOwedOfflines();
  EXPECT_TRUE(ZUBENG_HoldsOwedOffline("R1"));
  EXPECT_EQ(ZubMig::OwedOfflines(), std::vector<std::string>{"R1 c2 cluster"});
  ZubMig::ForgetOwedOfflines();
}

}  // namespace
