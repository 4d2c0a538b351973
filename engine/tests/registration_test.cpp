// Registration and membership against the cluster services stand-in: the
// join waits, the identity, master edges, leave and re-join, shutdown.
#include "zubeng/registration.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "shortwaits.h"
#include "vek/veksimtest.h"
#include "zub/zubtrace.h"
#include "zubeng/workqueue.h"
#include "zubtest/zubtest.h"

namespace {

const char kNotification[] = "Master(282.r862): Received notification of an VEK epoch change: ";

class RegistrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Waits take 20 ms instead of their seconds; onSleep acts between them.
    baseItems = QueuedNewMasterItems();
    shortwaits::Shorten([this](unsigned seconds) {
      sleeps.push_back(seconds);
      if (onSleep) onSleep(static_cast<int>(sleeps.size()));
    });
  }
  void TearDown() override {
    shortwaits::Restore();
    g_bTrace = 0;
  }

  std::vector<std::string> Lines(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& l : log.lines())
      if (l.text.compare(0, prefix.size(), prefix) == 0) out.push_back(l.text);
    return out;
  }
  // Waits for the n-th membership notification and returns its flags text.
  std::string Notification(size_t n) {
    bool seen = zubtest::WaitFor([&] { return Lines(kNotification).size() >= n; });
    EXPECT_TRUE(seen) << "notification " << n;
    auto lines = Lines(kNotification);
    return lines.size() >= n ? lines[n - 1].substr(sizeof kNotification - 1) : "";
  }
  // New-master work items queued by this test. The work queue is never
  // started, so they wait there; the queue destroys them at exit.
  int NewMasterItems() { return QueuedNewMasterItems() - baseItems; }
  int QueuedNewMasterItems() {
    size_t before = log.lines().size();
    g_cxWorkQueue.Dump(nullptr);
    auto lines = log.lines();
    int n = 0;
    for (size_t i = before; i < lines.size(); ++i)
      n += lines[i].text.find("Dump of object \"CUpdateLocalPeerWork\"") != std::string::npos;
    return n;
  }
  static std::string Text(const CGuardedDsmlString& s) { return s.Get().GetString(); }

  zubtest::LogCapture log;
  std::vector<unsigned> sleeps;
  std::function<void(int)> onSleep;
  int baseItems = 0;
};

// Registration answers 16 until the node joins, then the membership query
// fails twice: two waits of each kind, in order, before the handle line.
TEST_F(RegistrationTest, JoinWaitsAndIdentity) {
  vektest::CSimCluster sim("clusA", 100, "cn=clusA.ou=kestin.o=tarvex", "10.1.2.3");
  std::string root = sim.AddNode("n0", false);
  zubtest::ScopedEnv env("ZUB_ROOT", root.c_str());
  sim.Must({"INJECT", "5", "Query_Epoch", "2"});
  onSleep = [&](int n) {
    if (n == 2) sim.Must({"JOIN", "n0"});
  };

  ASSERT_EQ(ZUBLIB_MasterInit(), 0u);
  EXPECT_EQ(g_bMember.load(), 1);
  ASSERT_GE(sleeps.size(), 4u);
  EXPECT_EQ(std::vector<unsigned>(sleeps.begin(), sleeps.begin() + 4),
            (std::vector<unsigned>{10, 10, 2, 2}));
  char handleLine[160];
  std::snprintf(handleLine, sizeof handleLine,
                "Master(486.r862): VEK Handle: %p, EventCallback: %p, EpochCallback: %p", g_hVekLib,
                reinterpret_cast<void*>(&ZUBLIB_ResourceEventCallback),
                reinterpret_cast<void*>(&ZUBLIB_EpochChangeCallback));
  EXPECT_EQ(Lines("Master(4"), (std::vector<std::string>{
                                   "Master(447.r862): Waiting for node to join (10)...",
                                   "Master(447.r862): Waiting for node to join (10)...",
                                   "Master(473.r862): Waiting for node to join (2)...",
                                   "Master(473.r862): Waiting for node to join (2)...",
                                   handleLine}));

  // The only node is the master node.
  EXPECT_EQ(Notification(1), "Member=1, Master=1");
  EXPECT_EQ(Text(g_strClusterDN), "cn=clusA,ou=kestin,o=tarvex");
  EXPECT_EQ(Text(g_strClusterName), "clusA");
  EXPECT_EQ(Text(g_strClusterIPAddress), "10.1.2.3");
  EXPECT_EQ(NewMasterItems(), 1);

  EXPECT_EQ(ZUBLIB_MasterDeinit(), 0u);
  EXPECT_EQ(Notification(2), "Member=0, Master=0");
  EXPECT_EQ(g_hVekLib, nullptr);
  EXPECT_TRUE(g_strClusterDN.IsEmpty());
  EXPECT_TRUE(g_strClusterName.IsEmpty());
  EXPECT_TRUE(g_strClusterIPAddress.IsEmpty());
}

// n1 joins first and is the master node; n0 (this process) becomes master
// each time n1 leaves while n0 is a member: one work item per edge.
TEST_F(RegistrationTest, MasterEdgesLeaveAndRejoin) {
  vektest::CSimCluster sim("clusA", 100, "cn=clusA.o=lab");
  sim.AddNode("n1");
  std::string root = sim.AddNode("n0");
  zubtest::ScopedEnv env("ZUB_ROOT", root.c_str());

  ASSERT_EQ(ZUBLIB_MasterInit(), 0u);
  EXPECT_EQ(Notification(1), "Member=1, Master=0");
  EXPECT_EQ(NewMasterItems(), 0);

  sim.Must({"LEAVE", "n1"});
  EXPECT_EQ(Notification(2), "Member=1, Master=1");
  EXPECT_EQ(NewMasterItems(), 1);
  // The node that stays hears that another left: what it holds may move.
  EXPECT_EQ(Lines("Master(290.r862): A node left the cluster").size(), 1u);
  sim.Must({"JOIN", "n1"});  // n0 stays master: no edge
  EXPECT_EQ(Notification(3), "Member=1, Master=1");
  EXPECT_EQ(NewMasterItems(), 1);
  EXPECT_EQ(Lines("Master(290.r862): A node left the cluster").size(), 1u);

  sim.Must({"LEAVE", "n0"});
  EXPECT_EQ(Notification(4), "Member=0, Master=0");
  EXPECT_TRUE(g_strClusterDN.IsEmpty());
  EXPECT_TRUE(g_strClusterName.IsEmpty());
  EXPECT_TRUE(g_strClusterIPAddress.IsEmpty());

  sim.Must({"JOIN", "n0"});  // n1 became master meanwhile
  EXPECT_EQ(Notification(5), "Member=1, Master=0");
  EXPECT_EQ(Text(g_strClusterDN), "cn=clusA,o=lab");
  EXPECT_EQ(Text(g_strClusterName), "clusA");
  EXPECT_EQ(Text(g_strClusterIPAddress), "10.1.2.3");

  sim.Must({"LEAVE", "n1"});
  EXPECT_EQ(Notification(6), "Member=1, Master=1");
  EXPECT_EQ(NewMasterItems(), 2);
}

// The master mask against this node's number (3), notification by
// notification; a failed node-number query leaves the flag alone.
TEST_F(RegistrationTest, MasterMaskAgainstTheNodeNumber) {
  vektest::CSimCluster sim;
  std::string root = sim.Root("n3");
  mkdir(root.c_str(), 0755);
  sim.Must({"ADDNODE", "n3", root, "3"});
  sim.Must({"JOIN", "n3"});
  zubtest::ScopedEnv env("ZUB_ROOT", root.c_str());
  ASSERT_EQ(ZUBLIB_MasterInit(), 0u);
  EXPECT_EQ(Notification(1), "Member=1, Master=1");  // its mask is 8
  EXPECT_EQ(NewMasterItems(), 1);

  struct Case {
    uint32_t mask;
    bool failNodeNumber;
    int master, items;
  };
  const Case cases[] = {
      {8, false, 1, 1},  // still master: nothing queued
      {0, false, 0, 1},  // no master node at all
      {8, false, 1, 2},  // a new edge
      {0, true, 1, 2},   // number unknown: unchanged
      {4, false, 0, 2},
      {8 | 4, false, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mask << (c.failNodeNumber ? " without number" : ""));
    if (c.failNodeNumber) sim.Must({"INJECT", "5", "NodeNumber", "1"});
    EXPECT_EQ(ZUBLIB_EpochChangeCallback(g_hVekLib, 7, 1, 8, c.mask), 0);
    EXPECT_EQ(g_bMaster.load(), c.master);
    EXPECT_EQ(g_bMember.load(), 1);
    EXPECT_EQ(NewMasterItems(), c.items);
  }
}

// A shutdown requested during either wait ends the registration with 1024.
TEST_F(RegistrationTest, ShutdownEndsTheWaits) {
  struct Case {
    const char* name;
    bool joined;  // joined: the membership query keeps failing instead
    const char* waitLine;
  };
  const Case cases[] = {
      {"registration", false, "Master(447.r862): Waiting for node to join (10)..."},
      {"membership", true, "Master(473.r862): Waiting for node to join (2)..."},
  };
  g_bTrace = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vektest::CSimCluster sim;
    std::string root = sim.AddNode("n0", c.joined);
    zubtest::ScopedEnv env("ZUB_ROOT", root.c_str());
    if (c.joined) sim.Must({"INJECT", "5", "Query_Epoch", "1000"});
    log.Clear();
    sleeps.clear();
    onSleep = [](int) { ZubEng::RequestShutdown(); };

    EXPECT_EQ(ZUBLIB_MasterInit(), 1024u);
    EXPECT_EQ(sleeps.size(), 1u);
    EXPECT_EQ(Lines("Master(4"), std::vector<std::string>{c.waitLine});
    EXPECT_TRUE(log.Contains("Master(501.r862): VEK Error: ZUB=0x00000400, VEK=0x00000010"));
    EXPECT_TRUE(log.Contains("Master(504.r862): Expression \"ERR_SUCCESS == eErr\" failed"));
    EXPECT_EQ(g_hVekLib != nullptr, c.joined);  // registered: deregistered at clean-up
    EXPECT_EQ(ZUBLIB_MasterDeinit(), 0u);
    EXPECT_EQ(g_hVekLib, nullptr);
    EXPECT_EQ(g_bMember.load(), 0);
    ZubEng::ClearShutdownRequest();
  }
}

}  // namespace
