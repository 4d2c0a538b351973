// Peer status upkeep: this cluster's own peer entry, the connection check,
// and the three work items against a private directory (the cluster object)
// and a peer's object manager (cimomd with the test provider).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>

#include "directory/identity.h"
#include "settings/enginesettings.h"
#include "peers/localstatuswork.h"
#include "peers/peerstatuswork.h"
#include "peers/updatelocalpeerwork.h"
#include "zub/zuberror.h"
#include "zub/zubrecordops.h"
#include "zubcimfake.h"
#include "zubcimtest.h"
#include "zubdir/zubdir.h"
#include "zubeng/directory.h"
#include "zubeng/peers.h"
#include "zubeng/peerstatus.h"
#include "zubeng/registration.h"
#include "zubeng/status.h"
#include "peerfixture.h"
#include "statusfixture.h"
#include "testclock.h"
#include "worktest.h"
#include "zubeng/workqueue.h"
#include "zubtest/zubprocess.h"
#include "zubtest/zubtest.h"

namespace {

const char* const kPeerData =
    "cluster c2 cn=c2,o=zub 1 3\n"
    "peer c2 0 1\n"
    "peer cluster 3 0\n"
    "resource pool1 2 1 5\n"
    "resource pool2 2 1 5\n"
    "status pool1 c2 0 0\n"
    "status pool2 cluster 1 1\n";

}  // namespace

TEST(OwnPeerEntry, WrittenAndRecognised) {
  ZubEng::SetClusterIdentity("cn=cluster,o=zub", "Cluster", true);
  g_strClusterIPAddress.Set(CDsmlString("127.0.5.1"));
  CDsmlString xml;
  ASSERT_EQ(ZUBLIB_GetThisClustersPeerXml(&xml), 0u);
  EXPECT_STREQ(xml.GetString(), "<peer><cluster>Cluster</cluster><address>127.0.5.1</address></peer>");
  struct Case {
    const char* text;
    int own;
  } cases[] = {
      {"<peer><cluster>Cluster</cluster><address>127.0.5.1</address></peer>", 1},
      {"<peer><cluster>CLUSTER</cluster><address>elsewhere.example</address></peer>", 1},
      {"<peer><cluster>cluster</cluster></peer>", 1},
      {"<peer><cluster>ClusterB</cluster><address>127.0.5.1</address></peer>", 0},
      {"<peer><cluster>Cluste</cluster><address>127.0.5.1</address></peer>", 0},
      {"<peer><cluster>Cluster<address>127.0.5.1</address></peer>", 0},
      {"", 0},
      {nullptr, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ZUBLIB_IsThisClustersPeerXml(c.text), c.own) << (c.text ? c.text : "null");
  ZubEng::SetClusterIdentity("cn=cluster,o=zub", "", true);
  EXPECT_EQ(ZUBLIB_IsThisClustersPeerXml("<cluster></cluster>"), 0);
  ZubEng::SetClusterIdentity(nullptr, nullptr, false);
  g_strClusterIPAddress.Clear();
}

namespace {

class PeerStatus : public peertest::PeerFixture<statustest::StatusFixture> {
 protected:
  PeerStatus() : PeerFixture(kPeerData) {}

  std::vector<std::string> Values(const char* attribute) { return Stored(clusterDN, attribute); }
};

}  // namespace

// A peer's view of the group and its resources become the cached state.
TEST_F(PeerStatus, PeerQueryFillsTheReport) {
  JoinGroup();
  CPeerStatusWork work("c2", false);
  EXPECT_EQ(work.DoWork(), 0u);
  EXPECT_EQ(g_cxStatus.GetConnectionStatus("c2"), CONN_OK);
  ASSERT_NE(work.Status(), nullptr);
  EXPECT_STREQ(work.Status()->szName, "c2");
  _XZUBPEERSTATUS* left = work.Status()->pPeerStatus;
  EXPECT_EQ(left, nullptr);  // taken over by the status engine
  const _XZUBRESOURCESTATUS* r = work.Status()->pResourceStatus;
  EXPECT_EQ(statustest::Names(r), (std::vector<std::string>{"pool1", "pool2"}));
  std::vector<std::string> rows;
  for (; r; r = r->pNext)
    rows.push_back(std::string(r->szLocation) + " " + std::to_string(r->dwState) + " " + std::to_string(r->dwFlags));
  EXPECT_EQ(rows, (std::vector<std::string>{"c2 0 0", "cluster 1 1"}));
  // The peer's view of the group is in the cache, with the peer's entry.
  statustest::CClusterCopy copy;
  ASSERT_EQ(copy.rc, 0u);
  std::vector<std::string> seen;
  for (const _XZUBPEER* p = copy.cluster().pPeers; p; p = p->pNext)
    if (std::string(p->szName) == "c2")
      for (const _XZUBPEERSTATUS* s = p->pStatus; s; s = s->pNext)
        seen.push_back(std::string(s->szName) + " " + std::to_string(s->dwState));
  EXPECT_EQ(seen, (std::vector<std::string>{"c2 0", "cluster 3"}));

  // Peer statuses read, resource statuses refused: state 5.
  peer_.SetData(std::string(kPeerData) + "fail Tarvex_FarwatchClusterResourceStatus 1\n");
  CPeerStatusWork failing("c2", false);
  EXPECT_EQ(failing.DoWork(), uint32_t{ERR_CIM_CLIENT});
  EXPECT_EQ(g_cxStatus.GetConnectionStatus("c2"), CONN_UNKNOWN);

  // A peer that cannot be reached: its connection state.
  peer_.Server().Stop();
  CPeerStatusWork down("c2", false);
  EXPECT_EQ(down.DoWork(), uint32_t{ERR_CIM_CLIENT});
  _XZUBSTATUS* none = down.Status();
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(g_cxStatus.GetConnectionStatus("c2"), CONN_CANNOT_CONNECT);
}

// A peer that answers 503 with a Retry-After is asked again after that wait
// within its query: once busy, it stays connected and no state change (no
// down time) is recorded; busy throughout, it reads as out of reach, never as
// a refused password, within one refresh period; a refused password stays one.
TEST_F(PeerStatus, BusyPeerIsAskedAgainAndNeverTakenForAWrongPassword) {
  std::atomic<int> busy{0};  // 503s still to give (-1: every time)
  std::atomic<int> busyAnswers{0};
  std::atomic<bool> refuse{false};
  cimxmltest::FakePeer scripted([&](const cimxmltest::Request& r) {
    if (refuse.load() || !r.hasHeader("Authorization: Basic dGVzdGVyOnNlY3JldA=="))
      return cimxmltest::HttpReply(401, "", "WWW-Authenticate: Basic realm=\"cimom\"\r\n");
    if (busy.load() != 0) {
      if (busy.load() > 0) --busy;
      ++busyAnswers;
      return cimxmltest::HttpReply(503, "", "Retry-After: 2\r\nConnection: close\r\n");
    }
    return zubcimtest::CimAnswer(r);
  });
  ZubEng::SetSetting("cimAllowPlainHttp", "1");
  JoinGroup({peertest::PeerXml("c3", scripted.url())});
  std::string hex = zubtest::Hex(std::string("tester\0secret\0", 14));
  ASSERT_EQ(ZUBLIB_SetCredentials("c3", &hex[0], 0), 0u);
  CTestClock clock(0);
  g_cxStatus.SetClock(&clock);
  struct Restore {
    ~Restore() {
      g_cxStatus.SetClock(nullptr);
      ZubEng::SetSetting("cimAllowPlainHttp", nullptr);
    }
  } restore;
  EXPECT_EQ(CPeerStatusWork("c3", false).DoWork(), 0u);
  ASSERT_EQ(g_cxStatus.GetConnectionStatus("c3"), CONN_OK);

  struct Case {
    const char* what;
    int busy;
    bool refuse;
    _EZUBCONNSTATE state;
    bool askedAgain;
    const char* changedTo;  // the state change logged, null for none
  } cases[] = {
      {"busy once", 1, false, CONN_OK, true, nullptr},
      {"busy throughout", -1, false, CONN_CANNOT_CONNECT, true, "3"},
      {"password refused", 0, true, CONN_INVALID_CREDENTIALS, false, "2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    busy.store(c.busy);
    busyAnswers.store(0);
    refuse.store(c.refuse);
    const long before = clock.Seconds();
    zubtest::LogCapture log;
    CPeerStatusWork("c3", false).DoWork();
    EXPECT_EQ(g_cxStatus.GetConnectionStatus("c3"), c.state);
    const long waited = clock.Seconds() - before;
    // Every 503 but the last one was waited out for its 2 s, all within
    // one refresh period.
    EXPECT_LT(waited, long{kMasterRefreshSeconds});
    const int asked = busyAnswers.load();
    EXPECT_EQ(waited, 2L * (c.state == CONN_OK ? asked : std::max(asked - 1, 0)));
    if (c.busy < 0) EXPECT_GT(asked, 2);
    int askedLines = 0, changeLines = 0;
    for (const auto& line : log.lines()) {
      askedLines += line.text == "PeerStatusWork(97.r862): Cluster c3 is busy (HTTP 503): asking it again in 2 s";
      if (line.text.find("Connection state for peer c3 changed to") != std::string::npos) {
        ++changeLines;
        EXPECT_EQ(line.text, std::string("Status(1056.r862): Connection state for peer c3 changed to ") +
                                 (c.changedTo ? c.changedTo : "?"));
      }
    }
    EXPECT_EQ(askedLines, c.askedAgain ? 1 : 0);
    EXPECT_EQ(changeLines, c.changedTo ? 1 : 0);
  }
}

// The own object manager is checked without keeping a client to it.
TEST_F(PeerStatus, LocalCheckKeepsNoClient) {
  JoinGroup();
  for (const char* name : {"cluster", "CLUSTER"}) {
    EXPECT_EQ(ZUBENG_CheckConnection(name), CONN_OK) << name;
    EXPECT_FALSE(ClientFactory::_findClient("cluster")) << name;
  }
  CLocalStatusWork work("cluster");
  work.DoWork();
  EXPECT_EQ(g_cxStatus.GetConnectionStatus("cluster"), CONN_OK);
  EXPECT_FALSE(ClientFactory::_findClient("cluster"));
  // A peer's check keeps its client.
  EXPECT_EQ(ZUBENG_CheckConnection("c2"), CONN_OK);
  EXPECT_TRUE(ClientFactory::_findClient("c2"));
  zubtest::LogCapture log;
  EXPECT_EQ(ZUBENG_CheckConnection("c9"), CONN_UNKNOWN);
  EXPECT_TRUE(log.Contains("Common(1207.r862): Error checking connection to cluster 'c9' : 1026"));
}

// A new master node keeps its cluster's own peer entry at its address.
TEST_F(PeerStatus, NewMasterUpdatesTheOwnEntry) {
  // The cluster services give this cluster the address 10.0.0.1.
  const std::string own = "<peer><cluster>cluster</cluster><address>10.0.0.1</address></peer>";
  struct Case {
    const char* what;
    std::string ownAddress;  // "" for no own entry
    bool changed;
  } cases[] = {
      {"old numeric address", "10.0.0.7", true},
      {"no own entry", "", true},
      {"host name", "cluster.example", false},
      {"current address", "10.0.0.1", false},
  };
  Join();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string ldif = "dn: " + clusterDN + "\nchangetype: modify\nreplace: vEKZUBPeers\n" +
                       "vEKZUBPeers: <peer><cluster>c2</cluster><address>127.0.6.1</address></peer>\n";
    if (!c.ownAddress.empty())
      ldif += "vEKZUBPeers: <peer><cluster>CLUSTER</cluster><address>" + c.ownAddress + "</address></peer>\n";
    ldif += "-\nreplace: vEKZUBRevision\nvEKZUBRevision: 4\n";
    ASSERT_TRUE(dir.Apply(ldif));
    CUpdateLocalPeerWork work;
    EXPECT_EQ(work.DoWork(), 0u);
    auto peers = Values("vEKZUBPeers");
    ASSERT_EQ(peers.size(), 2u);
    EXPECT_EQ(peers[0], "<peer><cluster>c2</cluster><address>127.0.6.1</address></peer>");
    if (c.changed) {
      EXPECT_EQ(peers[1], own);
      EXPECT_EQ(Values("vEKZUBRevision"), std::vector<std::string>{"5"});
    } else {
      EXPECT_EQ(peers[1], "<peer><cluster>CLUSTER</cluster><address>" + c.ownAddress + "</address></peer>");
      EXPECT_EQ(Values("vEKZUBRevision"), std::vector<std::string>{"4"});
    }
  }
  // A cluster that is not enabled for the group is left alone.
  ASSERT_TRUE(dir.Apply("dn: " + clusterDN + "\nchangetype: modify\ndelete: vEKZUBPeers\n-\n"
                         "replace: vEKZUBRevision\nvEKZUBRevision: 0\n"));
  CUpdateLocalPeerWork().DoWork();
  EXPECT_TRUE(Values("vEKZUBPeers").empty());
}

// With every normal thread held by long items, as heals and migrations hold
// them for up to their time-outs, the status queries still run and record
// the connection states that failover reads.
TEST_F(PeerStatus, QueriesRunWhileMigrationsHoldTheNormalThreads) {
  JoinGroup();
  ZubEng::SetSetting("initialNormalThreads", "2");
  ASSERT_TRUE(g_cxWorkQueue.Init());
  worktest::Recorder rec;
  worktest::Gate gate;
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(g_cxWorkQueue.AddWork(new worktest::TestWork(50, i, &rec, &gate)));
  ASSERT_TRUE(rec.WaitStarted(2));
  ASSERT_NE(g_cxStatus.GetConnectionStatus("c2"), CONN_OK);
  EXPECT_EQ(g_cxStatus.QueryRemotePeers(), 0u);
  EXPECT_TRUE(zubtest::WaitFor(
      [] { return g_cxStatus.GetConnectionStatus("c2") == CONN_OK && g_cxStatus.GetConnectionStatus("cluster") == CONN_OK; },
      30000));
  EXPECT_TRUE(rec.Ran().empty()) << "the long items still hold their threads";
  gate.Open();
  EXPECT_TRUE(g_cxWorkQueue.Deinit());
  ZubEng::SetSetting("initialNormalThreads", nullptr);
}
