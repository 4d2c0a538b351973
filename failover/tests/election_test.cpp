#include <functional>
#include <future>

#include "afftest.h"
#include "zub/zublog.h"

using namespace ZubAff;
using afftest::Table;

namespace {

std::mutex g_migrateMutex;
std::vector<std::string> g_migrations;
std::mutex* g_pBlockOn = nullptr;  // held by the test while it plays the status engine

uint32_t FakeMigrate(_XZUBMIGRATEDATA* request) {
  if (g_pBlockOn) {
    std::lock_guard<std::mutex> wait(*g_pBlockOn);
  }
  std::lock_guard<std::mutex> lock(g_migrateMutex);
  std::string text = std::string(request->szResource) + " from " + request->szSource + " to " + request->szNode +
                     " skip " + request->aszSkip[0] + "," + request->aszSkip[1];
  g_migrations.push_back(text);
  return 1000;  // a refusal is only logged
}

std::vector<std::string> g_retries;  // "retry c3", "forget c3"

void FakeRetry(const char* source) {
  std::lock_guard<std::mutex> lock(g_migrateMutex);
  g_retries.push_back(std::string("retry ") + source);
}
void FakeForget(const char* source) {
  std::lock_guard<std::mutex> lock(g_migrateMutex);
  g_retries.push_back(std::string("forget ") + source);
}
size_t Retries() {
  std::lock_guard<std::mutex> lock(g_migrateMutex);
  return g_retries.size();
}

std::vector<std::string> TakeMigrations() {
  std::lock_guard<std::mutex> lock(g_migrateMutex);
  std::vector<std::string> out;
  out.swap(g_migrations);
  return out;
}

_XZUBRULECONSTRUCT* Construct(uint32_t type, uint32_t op, int32_t value, const char* monitor = "") {
  _XZUBRULECONSTRUCT* c = ZUBLIB_AllocRuleConstruct();
  c->dwType = type;
  c->dwOperator = op;
  c->nValue = value;
  snprintf(c->szMonitor, sizeof c->szMonitor, "%s", monitor);
  return c;
}

// A rule of one construct, freed with its constructs.
struct Rule {
  Rule(const char* cluster, _XZUBRULECONSTRUCT* c) : rule(ZUBLIB_AllocRule()) {
    snprintf(rule->szCluster, sizeof rule->szCluster, "%s", cluster);
    rule->pConstructs = c;
  }
  ~Rule() { ZUBLIB_FreeRule(rule); }
  _XZUBRULE* rule;
};

class Election : public afftest::FailoverTest {
 protected:
  void SetUp() override {
    TakeMigrations();
    SetMigrator(&FakeMigrate);
    afftest::FailoverTest::SetUp();
  }
  // "c1" with a rule: a cluster whose connection is down for 5 minutes or more.
  _XZUBCLUSTER* Cluster() override {
    _XZUBCLUSTER* c = afftest::MakeCluster("c1", {"c1", "c2", "c3"});
    c->pRules = ZUBLIB_AllocRule();
    c->pRules->pConstructs = Construct(0, 3, 5);
    return c;
  }
  // Puts the tables into one round and runs the election on them.
  void Elect(std::vector<HealthTable*> tables) {
    std::lock_guard<std::recursive_mutex> lock(__aff_mutex);
    auto& b = g_ByzantineBucketMap["test"];
    if (!b) {
      b.reset(new ByzantineBucket);
      b->name = "test";
    }
    for (HealthTable* t : tables) b->tables[t->originator].reset(t);
    MasterElection();
    DumpBuckets();
  }
};

// A cluster the group holds lost: this cluster cannot reach it now, and the
// rules over the tables held here find it down for the rule's time (the
// reporters combined as the failover combines them). One that is merely
// out of reach, or that a later reporter still sees, is not; nor is this
// cluster itself.
TEST_F(Election, TheGroupHoldsAClusterLostOnlyByItsRules) {
  struct Case {
    const char* what;
    long own;  // this cluster's view of c3 now
    int64_t c1sees3, c2sees3;
    bool lost;
  } cases[] = {
      {"down ten minutes for both", 600, 600, 600, true},
      {"down four minutes: not yet the rule's time", 240, 240, 240, false},
      {"reached again now", 0, 600, 600, false},
      {"c2 still sees it, and has the last word", 600, 600, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(UpdateClusterConnection("c3", c.own), 0u);
    std::lock_guard<std::recursive_mutex> lock(__aff_mutex);
    auto& b = g_ByzantineBucketMap["test"];
    if (!b) {
      b.reset(new ByzantineBucket);
      b->name = "test";
    }
    for (HealthTable* t : {Table("c1", "test", 1, {{"c2", 0}, {"c3", c.c1sees3}}),
                           Table("c2", "test", 1, {{"c1", 0}, {"c3", c.c2sees3}})})
      b->tables[t->originator].reset(t);
    EXPECT_EQ(HeldUnreachable("c3"), c.lost);
    EXPECT_FALSE(HeldUnreachable("c1"));
  }
  EXPECT_TRUE(TakeMigrations().empty());  // judging is not acting
}

TEST_F(Election, ScoresCountTwoWayConnections) {
  struct Case {
    const char* what;
    std::vector<std::vector<std::pair<std::string, int64_t>>> views;  // of c1, c2, c3
    const char* master;
  } cases[] = {
      {"c1 and c2 see each other, c3 nobody",
       {{{"c2", 0}, {"c3", 90}}, {{"c1", 0}, {"c3", 90}}, {{"c1", 90}, {"c2", 90}}}, "c1"},
      {"c2 and c3 see each other", {{{"c2", 90}, {"c3", 90}}, {{"c1", 90}, {"c3", 0}}, {{"c2", 0}}}, "c2"},
      {"one-way connections do not count", {{{"c2", 0}}, {{"c1", 60}}, {}}, "c1"},
      {"all isolated: this cluster", {{{"c2", 60}}, {{"c1", 60}}, {{"c2", 60}}}, "c1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Elect({Table("c1", "test", 1, c.views[0]), Table("c2", "test", 1, c.views[1]), Table("c3", "test", 1, c.views[2])});
    EXPECT_EQ(c.master, MasterPeerName());
  }
}

TEST_F(Election, RuleSatisfiedCases) {
  TableEntry down{"c2", 0, {}};
  TableEntry self{"c1", 0, {}};
  self.reports["nodeshare"] = {"nodeshare", 30, {}};
  struct Case {
    const char* what;
    const TableEntry* entry;
    int64_t status;
    const char* reporter;
    const char* ruleCluster;
    _XZUBRULECONSTRUCT* construct;
    ERULESTATE expected;
  } cases[] = {
      {"down 299 s, gteq 5 min", &down, 299, "c1", "", Construct(0, 3, 5), RULE_NOT_MET},
      {"down 300 s, gteq 5 min", &down, 300, "c1", "", Construct(0, 3, 5), RULE_MET},
      {"down 300 s, lt 5 min", &down, 300, "c1", "", Construct(0, 0, 5), RULE_NOT_MET},
      {"rule about another cluster", &down, 300, "c1", "c3", Construct(0, 3, 5), RULE_NOT_MET},
      {"rule about c2 exactly", &down, 300, "c1", "c2", Construct(0, 3, 5), RULE_MET},
      {"own view: eq 0 while up", &self, 0, "c1", "", Construct(0, 4, 0), RULE_MET},
      {"own view: gteq never", &self, 0, "C1", "", Construct(0, 3, 0), RULE_NOT_MET},
      {"own view: eq while down", &self, 10, "c1", "", Construct(0, 4, 0), RULE_NOT_MET},
      {"indication below", &self, 0, "c2", "", Construct(1, 0, 50, "nodeshare"), RULE_MET},
      {"indication not below", &self, 0, "c2", "", Construct(1, 0, 30, "nodeshare"), RULE_NOT_MET},
      {"monitor without report", &self, 0, "c2", "", Construct(1, 0, 50, "nodetally"), RULE_NOT_MET},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TableEntry e = *c.entry;
    e.connectionStatus = c.status;
    Rule r(c.ruleCluster, c.construct);
    EXPECT_EQ(c.expected, RuleSatisfied(&e, c.reporter, r.rule));
  }
}

// One request per unhealthy finding; none while healthy; a recovered
// cluster that fails again gets a new one. Reporters are combined in name
// order, so c1 (down) then c2 (up) about c3 is healthy, the reverse not.
TEST_F(Election, RulesRequestOneMigrationPerUnhealthyFinding) {
  auto views = [](int64_t c1sees3, int64_t c2sees3) {
    return std::vector<HealthTable*>{Table("c1", "test", 1, {{"c2", 0}, {"c3", c1sees3}}),
                                     Table("c2", "test", 1, {{"c1", 0}, {"c3", c2sees3}}),
                                     Table("c3", "test", 1, {})};
  };
  Elect(views(0, 0));
  EXPECT_EQ("c1", MasterPeerName());
  Elect(views(600, 0));  // c1 says down, c2 (later in order) says up: healthy
  Elect(views(0, 600));  // c2 has the last word: unhealthy
  Elect(views(0, 600));  // still unhealthy: already scheduled
  afftest::FailoverTest::WaitFor([] {
    std::lock_guard<std::mutex> lock(g_migrateMutex);
    return !g_migrations.empty();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ((std::vector<std::string>{"* from c3 to * skip c3,"}), TakeMigrations());
  Elect(views(0, 0));
  Elect(views(0, 900));
  afftest::FailoverTest::WaitFor([] {
    std::lock_guard<std::mutex> lock(g_migrateMutex);
    return !g_migrations.empty();
  });
  EXPECT_EQ(1u, TakeMigrations().size());
}

// A failover whose migrations did not land is tried again at each round
// while the cluster stays unhealthy, and forgotten once it is healthy.
TEST_F(Election, AFailoverIsTriedAgainEachRoundUntilTheClusterIsHealthy) {
  SetRetrier(&FakeRetry, &FakeForget);
  {
    std::lock_guard<std::mutex> lock(g_migrateMutex);
    g_retries.clear();
  }
  auto views = [](int64_t c3) {
    return std::vector<HealthTable*>{Table("c1", "test", 1, {{"c2", 0}, {"c3", c3}}),
                                     Table("c2", "test", 1, {{"c1", 0}, {"c3", c3}}), Table("c3", "test", 1, {})};
  };
  Elect(views(600));
  afftest::FailoverTest::WaitFor([] {
    std::lock_guard<std::mutex> lock(g_migrateMutex);
    return !g_migrations.empty();
  });
  EXPECT_EQ(Retries(), 0u);
  for (size_t round = 1; round <= 2; ++round) {
    Elect(views(600));
    afftest::FailoverTest::WaitFor([round] { return Retries() == round; });
  }
  Elect(views(0));
  afftest::FailoverTest::WaitFor([] { return Retries() == 3; });
  {
    std::lock_guard<std::mutex> lock(g_migrateMutex);
    EXPECT_EQ((std::vector<std::string>{"retry c3", "retry c3", "forget c3"}), g_retries);
  }
  EXPECT_EQ(1u, TakeMigrations().size());
  SetRetrier(nullptr, nullptr);
}

// Only a cluster that reaches more than half of the group, itself included,
// applies the rules: in a group of three c1 cut off from both peers
// schedules nothing (both peers may still run their resources), c1 with c2
// fails c3 over. Two clusters have no majority: c1 alone still acts.
TEST_F(Election, OnlyAClusterThatReachesAMajorityFailsOver) {
  using Views = std::vector<HealthTable*>;
  struct Case {
    const char* what;
    std::vector<std::string> group;
    std::function<Views()> tables;
    const char* unhealthy;  // failed over, or null: nothing scheduled
  } cases[] = {
      {"three, c1 cut off", {"c1", "c2", "c3"},
       [] { return Views{Table("c1", "test", 1, {{"c2", 600}, {"c3", 600}})}; }, nullptr},
      {"three, c1 reaches c2", {"c1", "c2", "c3"},
       [] {
         return Views{Table("c1", "test", 1, {{"c2", 0}, {"c3", 600}}), Table("c2", "test", 1, {{"c1", 0}, {"c3", 600}})};
       },
       "c3"},
      {"two, c1 alone", {"c1", "c2"}, [] { return Views{Table("c1", "test", 1, {{"c2", 600}})}; }, "c2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    _XZUBCLUSTER* cluster = afftest::MakeCluster("c1", c.group);
    cluster->pRules = ZUBLIB_AllocRule();
    cluster->pRules->pConstructs = Construct(0, 3, 5);
    ASSERT_EQ(0u, ClusterChanged(cluster));
    ZUBLIB_FreeCluster(cluster, 1);
    {
      std::lock_guard<std::recursive_mutex> lock(__aff_mutex);
      g_ByzantineBucketMap.clear();
    }
    zubtest::LogCapture log;
    Elect(c.tables());
    EXPECT_EQ("c1", MasterPeerName());
    const std::string scheduled = "AffCommon(584.r862): Scheduling migration of resources off unhealthy cluster ";
    if (c.unhealthy) {
      EXPECT_TRUE(log.Contains(scheduled + c.unhealthy));
      afftest::FailoverTest::WaitFor([] {
        std::lock_guard<std::mutex> lock(g_migrateMutex);
        return !g_migrations.empty();
      });
      EXPECT_EQ(std::vector<std::string>{std::string("* from ") + c.unhealthy + " to * skip " + c.unhealthy + ","},
                TakeMigrations());
    } else {
      EXPECT_FALSE(log.Contains(scheduled));
      EXPECT_TRUE(log.Contains("AffCommon(1182.r862): Cluster c1 reaches 1 of the group's 3 clusters, not more than "
                               "half: scheduling no migration"));
    }
  }
}

// The status engine calls ClusterChanged holding its mutex, and that stops
// the round check; a migration the rules asked for reads the status
// engine's cache. The migration must not run on the round check's thread.
TEST_F(Election, ClusterChangedDuringRuleDrivenMigrationDoesNotDeadlock) {
  std::mutex statusMutex;
  g_pBlockOn = &statusMutex;
  std::unique_lock<std::mutex> held(statusMutex);
  {
    std::lock_guard<std::recursive_mutex> lock(__aff_mutex);
    auto& b = g_ByzantineBucketMap["c2"];
    if (!b) b.reset(new ByzantineBucket);
    b->name = "c2";
    b->state = 3;
    b->tables["c1"].reset(Table("c1", "c2", 1, {{"c2", 900}, {"c3", 0}}));
    b->tables["c3"].reset(Table("c3", "c2", 1, {{"c2", 900}, {"c1", 0}}));
  }
  TripBucketCheck();  // the round check's own thread elects and applies the rules
  for (int i = 0; i < 500 && MasterPeerName().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ("c1", MasterPeerName());
  auto changed = std::async(std::launch::async, [this] {
    _XZUBCLUSTER* c = Cluster();
    uint32_t r = ClusterChanged(c);
    ZUBLIB_FreeCluster(c, 1);
    return r;
  });
  bool finished = changed.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  held.unlock();
  ASSERT_TRUE(finished) << "ClusterChanged waited for the migration";
  EXPECT_EQ(0u, changed.get());
  afftest::FailoverTest::WaitFor([] {
    std::lock_guard<std::mutex> lock(g_migrateMutex);
    return !g_migrations.empty();
  });
  g_pBlockOn = nullptr;
  EXPECT_EQ((std::vector<std::string>{"* from c2 to * skip c2,"}), TakeMigrations());
}

}  // namespace
