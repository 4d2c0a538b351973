#include "afftest.h"

using namespace ZubAff;
using afftest::Table;
using afftest::Xml;

namespace {

class Rounds : public afftest::FailoverTest {
 protected:
  void Check() { CheckBuckets(); }
};

// The local table starts its own round at the next check and goes to both
// peers, never to "." (this cluster).
TEST_F(Rounds, NewLocalTableStartsRoundAndGoesToEveryPeer) {
  ASSERT_EQ(0u, UpdateClusterConnection("c2", 0));
  ASSERT_EQ(0u, UpdateClusterConnection(".", 0));
  EXPECT_TRUE(SentSummary().empty());
  Check();
  EXPECT_EQ((std::vector<std::string>{"c1>c2 .c1.", "c1>c3 .c1."}), SentSummary());
  ByzantineBucket* b = Bucket("c1");
  ASSERT_TRUE(b);
  EXPECT_EQ(1, b->state);
  ASSERT_EQ(1u, b->tables.size());
  const HealthTable* mine = b->tables.begin()->second.get();
  EXPECT_EQ(2u, mine->entries.size());
  EXPECT_EQ(1u, mine->entries.count("c1"));  // "." is kept under the own name
}

// A peer's table of a round new to us: stored, signed and forwarded to the
// peer that has not signed it, and our own table joins the round.
TEST_F(Rounds, PeerRoundIsJoinedMergedAndForwarded) {
  ASSERT_EQ(0u, RecvHealthTable(Xml(Table("c2", "c2", 500, {{"c1", 0}, {"c2", 0}}, ".c2.")).c_str()));
  EXPECT_EQ((std::vector<std::string>{"c1>c2 .c1.", "c1>c3 .c1.", "c2>c3 .c2.c1."}), SentSummary());
  ByzantineBucket* b = Bucket("c2");
  ASSERT_TRUE(b);
  EXPECT_EQ(2u, b->tables.size());

  // The same table again, now signed by c3 too: merged, nobody left to send to.
  ASSERT_EQ(0u, RecvHealthTable(Xml(Table("c2", "c2", 500, {}, ".c2.c3.")).c_str()));
  EXPECT_TRUE(SentSummary().empty());
  EXPECT_EQ(".c2.c3.c1.", b->tables["c2"]->signature);
  EXPECT_EQ(2u, b->tables["c2"]->entries.size());  // the first copy stays

  // c3's table joins; with all three in, the round is full at the next check
  // and the election empties it.
  ASSERT_EQ(0u, RecvHealthTable(Xml(Table("c3", "c2", 500, {}, ".c3.c2.")).c_str()));
  EXPECT_EQ(3u, b->tables.size());
  Check();
  EXPECT_EQ(0, b->state);
  EXPECT_TRUE(b->tables.empty());
  EXPECT_FALSE(MasterPeerName().empty());
}

// A peer that spells its name in other letters than this cluster's peer
// list: its tables are keyed by the list's spelling here, but go on under
// the peer's own, and the local table that joins its round names the round
// as the peer does.
TEST_F(Rounds, ForwardedTablesKeepTheOriginatorsSpelling) {
  ASSERT_EQ(0u, RecvHealthTable(Xml(Table("C2", "C2", 500, {{"c1", 0}, {"C2", 0}}, ".C2.")).c_str()));
  std::vector<std::string> sent;
  for (const auto& s : TakeSent()) {
    std::unique_ptr<HealthTable> t(XMLToHealthTable(s.xml));
    sent.push_back(t->originator + "/" + t->bucket.name + ">" + s.peer + " " + t->signature);
  }
  std::sort(sent.begin(), sent.end());
  EXPECT_EQ((std::vector<std::string>{"C2/C2>c3 .C2.c1.", "c1/C2>c2 .c1.", "c1/C2>c3 .c1."}), sent);
  ASSERT_TRUE(Bucket("c2"));
  EXPECT_FALSE(Bucket("C2"));
  ASSERT_EQ(1u, Bucket("c2")->tables.count("c2"));
  EXPECT_EQ("C2", Bucket("c2")->tables["c2"]->originator);

  // A copy in the list's spelling is the same table: merged, not a second one.
  ASSERT_EQ(0u, RecvHealthTable(Xml(Table("c2", "c2", 500, {}, ".c2.c3.")).c_str()));
  EXPECT_EQ(2u, Bucket("c2")->tables.size());
  ASSERT_EQ(0u, RecvHealthTable(Xml(Table("C3", "C2", 500, {}, ".C3.")).c_str()));
  Check();
  EXPECT_EQ(0, Bucket("c2")->state) << "full with one table per cluster, and elected";
  EXPECT_FALSE(MasterPeerName().empty());
}

TEST_F(Rounds, RoundTimesOutAfterThirteenSeconds) {
  ASSERT_EQ(0u, RecvHealthTable(Xml(Table("c2", "c2", 500)).c_str()));
  ByzantineBucket* b = Bucket("c2");
  afftest::g_now.sec += 13;
  Check();
  EXPECT_EQ(1, b->state);
  EXPECT_EQ("", MasterPeerName());
  afftest::g_now.sec += 1;
  Check();
  EXPECT_EQ(0, b->state);  // timed out, elected, emptied
  EXPECT_EQ("c1", MasterPeerName());
}

TEST_F(Rounds, PendingTablesWaitWhileARoundFills) {
  ASSERT_EQ(0u, RecvHealthTable(Xml(Table("c2", "c2", 500)).c_str()));
  ClearSent();
  // Two new local tables while c2's round fills: only the newer waits.
  ASSERT_EQ(0u, UpdateClusterConnection("c3", 40));
  ASSERT_EQ(0u, UpdateClusterConnection("c3", 50));
  Check();
  EXPECT_TRUE(SentSummary().empty());
  ByzantineBucket* mine = Bucket("c1");
  ASSERT_TRUE(mine);
  ASSERT_EQ(1u, mine->pending.size());
  EXPECT_EQ(50, mine->pending.front()->entries["c3"].connectionStatus);

  // A newer round of c2 waits; an older one is forwarded and dropped.
  ASSERT_EQ(0u, RecvHealthTable(Xml(Table("c2", "c2", 600)).c_str()));
  ASSERT_EQ(0u, RecvHealthTable(Xml(Table("c3", "c2", 400, {}, ".c3.")).c_str()));
  EXPECT_EQ((std::vector<std::string>{"c3>c2 .c3.c1."}), SentSummary());
  ByzantineBucket* b = Bucket("c2");
  EXPECT_EQ(1u, b->pending.size());
  EXPECT_EQ(2u, b->tables.size());

  // Time out, elect, then the waiting tables start new rounds.
  afftest::g_now.sec += 14;
  Check();
  EXPECT_TRUE(mine->pending.empty());
  EXPECT_TRUE(b->pending.empty());
  EXPECT_EQ(1, mine->state);
  EXPECT_EQ(1, b->state);
  EXPECT_EQ((TimeVal{600, 0}), b->roundTimestamp);
}

// Only the group's clusters are heard: unknown originators and round names
// are ignored, so a flood of them opens no rounds.
TEST_F(Rounds, UnknownClustersAreIgnoredAndRoundsStayCapped) {
  zubtest::LogCapture log;
  ASSERT_EQ(0u, RecvHealthTable(Xml(Table("c9", "c9", 500)).c_str()));
  EXPECT_TRUE(log.Contains("Health table from unknown cluster c9"));
  for (int i = 0; i < 500; ++i) {
    std::string name = "flood" + std::to_string(i);
    ASSERT_EQ(0u, RecvHealthTable(Xml(Table("c2", name, 500 + i)).c_str()));
    ASSERT_EQ(0u, RecvHealthTable(Xml(Table(name, name, 500 + i)).c_str()));
  }
  EXPECT_LE(g_ByzantineBucketMap.size(), 3u);
  EXPECT_TRUE(SentSummary().empty());
  // The group's own rounds still work.
  ASSERT_EQ(0u, RecvHealthTable(Xml(Table("C2", "c2", 500)).c_str()));
  EXPECT_EQ(1, Bucket("c2")->state);
}

// Reports count only for clusters the status engine reported; a repeated
// value only refreshes its time.
class Reports : public Rounds {
 protected:
  // c1 runs "nodeshare" and "nodetally"; "elsewhere" runs for c2 only.
  _XZUBCLUSTER* Cluster() override {
    _XZUBCLUSTER* c = afftest::MakeCluster("c1", {".", "c2", "c3"});
    const char* names[][2] = {{"nodeshare", "c1"}, {"nodetally", "C1"}, {"elsewhere", "c2"}};
    _XZUBMONITOR* last = nullptr;
    for (const auto& n : names) {
      _XZUBMONITOR* m = ZUBLIB_AllocMonitor();
      snprintf(m->szName, sizeof m->szName, "%s", n[0]);
      snprintf(m->aszClusters[0], ZUB_NAME_SIZE, "%s", n[1]);
      m->dwFlags = 0x3;
      m->dwIsAlive = 2;
      if (last) last->pNext = m;  // packed records: assign through the member
      else c->pMonitors = m;
      last = m;
    }
    return c;
  }
};

TEST_F(Reports, MonitorReportsChangeTheLocalTableOnlyWhenTheirValueChanges) {
  HealthTable* local = g_LocalHealthTable;
  EXPECT_EQ(0u, ZUBENG_UpdateClusterHealth("c2", "nodeshare", 25));
  EXPECT_TRUE(local->entries.empty());
  ASSERT_EQ(0u, UpdateClusterConnection("c2", 0));
  ASSERT_EQ(0u, UpdateClusterConnection(".", 0));
  uint32_t seq = local->sequenceNumber;
  EXPECT_EQ(0u, ZUBENG_UpdateClusterHealth("c2", "nodeshare", 25));
  EXPECT_EQ(seq + 1, local->sequenceNumber);
  afftest::g_now.sec += 5;
  EXPECT_EQ(0u, ZUBENG_UpdateClusterHealth("c2", "nodeshare", 25));
  EXPECT_EQ(seq + 1, local->sequenceNumber);
  EXPECT_EQ(afftest::g_now.sec, local->entries["c2"].reports["nodeshare"].timestamp.sec);
  EXPECT_EQ(0u, ZUBENG_UpdateClusterHealth(".", "nodetally", 3));
  EXPECT_EQ(3u, local->entries["c1"].reports["nodetally"].indication);
  // A peer reported up twice changes nothing; down with the same seconds twice publishes twice.
  seq = local->sequenceNumber;
  ASSERT_EQ(0u, UpdateClusterConnection("c2", 0));
  EXPECT_EQ(seq, local->sequenceNumber);
  ASSERT_EQ(0u, UpdateClusterConnection("c3", 30));
  ASSERT_EQ(0u, UpdateClusterConnection("c3", 30));
  EXPECT_EQ(seq + 2, local->sequenceNumber);
}

// Only names a table can carry, of monitors this cluster runs, enter the
// local table: anything else is refused with 1006 and the table still
// publishes.
TEST_F(Reports, ReportsOfUnnamedMonitorsAreRefusedAndPublishingGoesOn) {
  ASSERT_EQ(0u, UpdateClusterConnection("c2", 0));
  HealthTable* local = g_LocalHealthTable;
  std::string tooLong(129, 'n');
  for (const char* monitor : {"unknown", "elsewhere", "node\x01share", "bad\xff", "", tooLong.c_str()}) {
    zubtest::LogCapture log;
    SCOPED_TRACE(monitor);
    EXPECT_EQ(1006u, ZUBENG_UpdateClusterHealth("c2", monitor, 5));
    EXPECT_TRUE(log.Contains("Health report refused"));
  }
  EXPECT_EQ(1006u, ZUBENG_UpdateClusterHealth("c\x02", "nodeshare", 5));
  EXPECT_TRUE(local->entries["c2"].reports.empty());
  // Names the list spells in another case are still this cluster's monitors.
  EXPECT_EQ(0u, ZUBENG_UpdateClusterHealth("c2", "nodetally", 5));
  EXPECT_EQ(0u, UpdateClusterConnection("c3", 40));
  CheckBuckets();
  EXPECT_EQ(2u, SentSummary().size());  // the local table went to both peers
}

// Case variants of a peer's name are that peer: they open no rounds of
// their own, and each round holds one table per originator, the newest
// waiting one replacing older ones. "." from a peer names no one.
TEST_F(Rounds, CaseVariantsAndFloodsStayWithinOneRoundPerPeer) {
  zubtest::LogCapture log;
  for (int i = 0; i < 300; ++i) {
    std::string variant = (i & 1) ? "C2" : "c2";
    if (i & 2) variant = "C" + std::string(1, (i & 4) ? '2' : '3');
    ASSERT_EQ(0u, RecvHealthTable(Xml(Table(variant, variant, 500 + i)).c_str()));
  }
  ASSERT_EQ(0u, RecvHealthTable(Xml(Table(".", "c2", 500)).c_str()));
  ASSERT_EQ(0u, RecvHealthTable(Xml(Table("c2", ".", 500)).c_str()));
  EXPECT_TRUE(log.Contains("Health table from unknown cluster . (bucket c2)"));
  // Rounds: c2 and c3 (and c1's own, joined into each) at most.
  EXPECT_LE(g_ByzantineBucketMap.size(), 3u);
  for (const auto& b : g_ByzantineBucketMap) {
    EXPECT_LE(b.second->tables.size(), 3u) << b.first;
    EXPECT_LE(b.second->pending.size(), 3u) << b.first;
    for (const auto& t : b.second->tables) EXPECT_TRUE(t.first == "c1" || t.first == "c2" || t.first == "c3");
  }
  ASSERT_TRUE(Bucket("c2"));
  EXPECT_FALSE(Bucket("C2"));
  // The newest waiting table of c2 is the one kept.
  ASSERT_EQ(1u, Bucket("c2")->pending.size());
  EXPECT_EQ(500 + 297, Bucket("c2")->pending.front()->bucket.timestamp.sec);
  EXPECT_EQ("C2", Bucket("c2")->pending.front()->originator) << "in its originator's own spelling";
}

TEST_F(Rounds, NotAMasterOrNotATableIsRefusedOrIgnored) {
  EXPECT_EQ(1006u, RecvHealthTable("<healthTable><version>2</version></healthTable>"));
  EXPECT_EQ(1006u, RecvHealthTable("not xml"));
  g_bMaster.store(0);
  EXPECT_EQ(0u, RecvHealthTable("not xml"));
}

}  // namespace
