// A master node of cluster "c1" with failover active, tables sent to a
// recorder instead of peers, and a clock the test moves.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "affinternal.h"
#include "zub/zubrecordops.h"
#include "zubeng/registration.h"
#include "zubeng/status.h"
#include "zubeng/workqueue.h"
#include "zubtest/zubtest.h"

namespace afftest {

// One work queue for the whole test program: a queue cannot start again.
class QueueEnvironment : public ::testing::Environment {
 public:
  // Runs once before the first test, and TearDown once after the last, so every fixture's Init and
  // Deinit work against this one started queue.
  void SetUp() override { ASSERT_TRUE(g_cxWorkQueue.Init()); }
  void TearDown() override { g_cxWorkQueue.Deinit(); }
};
// An inline variable has a single definition across all files that include this header, so the
// environment is registered once; gtest owns it from then on.
inline ::testing::Environment* const g_queue = ::testing::AddGlobalTestEnvironment(new QueueEnvironment);

// The time FakeClock reports, in seconds then microseconds; tests move the clock by assigning
// here.
inline ZubAff::TimeVal g_now{1000000, 0};
inline void FakeClock(ZubAff::TimeVal* now) { *now = g_now; }

struct Sent {
  std::string peer;
  std::string xml;
};

// A cluster record with its peers in list order.
inline _XZUBCLUSTER* MakeCluster(const char* name, std::vector<std::string> peers, uint32_t flags = 0x11) {
  _XZUBCLUSTER* c = ZUBLIB_AllocCluster();
  snprintf(c->szName, sizeof c->szName, "%s", name);
  c->dwFlags = flags;
  _XZUBPEER* last = nullptr;
  for (const auto& p : peers) {
    _XZUBPEER* peer = ZUBLIB_AllocPeer();
    snprintf(peer->szName, sizeof peer->szName, "%s", p.c_str());
    // Every peer of a cluster gets the same address, built from the peer count: three peers all
    // get 127.0.0.3.
    snprintf(peer->szAddress, sizeof peer->szAddress, "127.0.0.%zu", peers.size());
    if (last) last->pNext = peer;  // packed records: assign through the member
    else c->pPeers = peer;
    last = peer;
  }
  return c;
}

// A table as a peer would send it.
inline ZubAff::HealthTable* Table(const std::string& originator, const std::string& bucket, int64_t roundSec,
                                  std::vector<std::pair<std::string, int64_t>> entries = {},
                                  const std::string& signature = ".") {
  // The caller owns the table: Xml deletes it, and Elect hands it to a bucket through reset.
  auto* t = new ZubAff::HealthTable;
  t->originator = originator;
  t->signature = signature;
  t->sequenceNumber = 1;
  t->timestamp = {roundSec, 0};
  t->bucket.name = bucket;
  t->bucket.sequenceNumber = 1;
  t->bucket.timestamp = {roundSec, 0};
  for (const auto& e : entries) {
    ZubAff::TableEntry entry;
    entry.clusterName = e.first;
    entry.connectionStatus = e.second;
    // Entries are keyed by cluster name, so a repeated name in the list replaces the earlier
    // entry.
    t->entries[e.first] = entry;
  }
  return t;
}

inline std::string Xml(ZubAff::HealthTable* t) {
  // The argument is deleted here, so pass only a fresh Table(...) and do not use it afterwards.
  std::string xml = ZubAff::HealthTableToXML(t);
  delete t;
  return xml;
}

class FailoverTest : public ::testing::Test {
 protected:
  // Membership, master and status flags are set, and the clock and sender hooks installed, before
  // Init, so Init's own sends land in sent rather than going to peers.
  void SetUp() override {
    g_strClusterName.Set("c1");
    g_bMember.store(1);
    g_bMaster.store(1);
    g_cxStatus.m_bInitialized.store(1);
    ZubAff::SetClock(&FakeClock);
    // The sender is called from failover threads, hence the mutex. It returns 0, the value these
    // tests take as success from Init and ClusterChanged.
    ZubAff::SetTableSender([this](const std::string& peer, const std::string& xml) {
      std::lock_guard<std::mutex> lock(sentMutex);
      sent.push_back({peer, xml});
      return 0u;
    });
    ASSERT_EQ(0u, ZubAff::Init());
    _XZUBCLUSTER* c = Cluster();
    ASSERT_EQ(0u, ZubAff::ClusterChanged(c));
    ZUBLIB_FreeCluster(c, 1);
    ASSERT_TRUE(ZubAff::g_bAffEnabled.load());
    WaitFor([] { return ZubAff::g_MonitorsRunning.load() != 0; });
    // Discards the tables sent during startup, so each test sees only its own sends.
    ClearSent();
  }
  // Deinit runs while the hooks are still installed; only then are the hooks and flags reset.
  void TearDown() override {
    ZubAff::Deinit();
    ZubAff::SetTableSender(nullptr);
    ZubAff::SetClock(nullptr);
    ZubAff::SetMigrator(nullptr);
    g_cxStatus.m_bInitialized.store(0);
    g_bMaster.store(0);
    g_bMember.store(0);
    g_strClusterName.Clear();
  }
  // This cluster "c1" lists itself as "." and two peers.
  virtual _XZUBCLUSTER* Cluster() { return MakeCluster("c1", {".", "c2", "c3"}); }

  // Polls up to 500 times, 10 ms apart (about 5 s). A fatal assertion here returns from WaitFor
  // only, not from the calling test.
  static void WaitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(done());
  }
  std::vector<Sent> TakeSent() {
    std::lock_guard<std::mutex> lock(sentMutex);
    std::vector<Sent> out;
    out.swap(sent);
    return out;
  }
  void ClearSent() { TakeSent(); }
  // Each sent table as "originator>peer signature", sorted.
  std::vector<std::string> SentSummary() {
    std::vector<std::string> out;
    for (const auto& s : TakeSent()) {
      std::unique_ptr<ZubAff::HealthTable> t(ZubAff::XMLToHealthTable(s.xml));
      out.push_back(t->originator + ">" + s.peer + " " + t->signature);
    }
    // Sorting removes the order in which threads happened to send.
    std::sort(out.begin(), out.end());
    return out;
  }
  ZubAff::ByzantineBucket* Bucket(const std::string& name) {
    auto it = ZubAff::g_ByzantineBucketMap.find(name);
    // Null when no bucket has that name; the bucket itself stays owned by the map.
    return it == ZubAff::g_ByzantineBucketMap.end() ? nullptr : it->second.get();
  }

  zubtest::TempRoot root;
  std::mutex sentMutex;
  std::vector<Sent> sent;
};

}  // namespace afftest
