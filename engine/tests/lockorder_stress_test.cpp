// The status engine, failover, the peer pool and the migrations-under-way
// list driven at once from the threads that drive them in the daemon (epoch
// changes, cluster re-reads, peers' tables, monitor reports, peer states,
// round checks, clients of a healthy and of a hung peer, failover's shutdown
// and start, migrations going in and out of the list and the look for kept
// ones) for a while: every thread keeps going. A thread that stops making
// progress is a deadlock or a stall behind a lock.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "affinternal.h"
#include "settings/enginesettings.h"
#include "healthtable.h"
#include "migration/underway.h"
#include "peerfixture.h"
#include "statusfixture.h"
#include "zubaff/failover.h"
#include "zubeng/migration.h"
#include "zubeng/peers.h"
#include "zubeng/status.h"
#include "zubeng/workqueue.h"

namespace {

using Clock = std::chrono::steady_clock;

// A listener that the kernel accepts connections for and nobody answers.
class HungPeer {
 public:
  HungPeer() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd_, 64) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    port_ = ntohs(address.sin_port);
  }
  ~HungPeer() {
    if (fd_ >= 0) close(fd_);
  }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

class LockOrderStress : public peertest::PeerFixture<statustest::StatusFixture> {
 protected:
  LockOrderStress() : PeerFixture("cluster c2 cn=c2,o=zub 1 1\npeer c2 0 0\npeer cluster 0 0\n") {}

  void SetUp() override {
    PeerFixture::SetUp();
    for (const char* key : {"cimConnectTimeout", "cimSendTimeout", "cimReceiveTimeout"})
      ZubEng::SetSetting(key, "2");
    // A monitor program that starts at once and takes a moment to stop.
    std::string dir = root + "/opt/tarvex/zub/sbin/monitors";
    for (std::string part : {"/opt", "/opt/tarvex", "/opt/tarvex/zub", "/opt/tarvex/zub/sbin",
                             "/opt/tarvex/zub/sbin/monitors", "/var", "/var/run"})
      mkdir((root + part).c_str(), 0755);
    std::ofstream(dir + "/stressmon") << "#!/bin/sh\n[ \"$1\" = -x ] && sleep 0.1 && exit 3\nexit 0\n";
    chmod((dir + "/stressmon").c_str(), 0755);
  }
  void TearDown() override {
    for (const char* key : {"cimSendTimeout", "cimReceiveTimeout"}) ZubEng::SetSetting(key, nullptr);
    PeerFixture::TearDown();
  }
};

std::string PeerTable(const std::string& name, int64_t round) {
  ZubAff::HealthTable t;
  t.originator = name;
  t.signature = "." + name + ".";
  t.sequenceNumber = static_cast<uint32_t>(round);
  t.timestamp = {round, 0};
  t.bucket.name = name;
  t.bucket.sequenceNumber = static_cast<uint32_t>(round);
  t.bucket.timestamp = {round, 0};
  ZubAff::TableEntry entry;
  entry.clusterName = "cluster";
  t.entries["cluster"] = entry;
  return ZubAff::HealthTableToXML(&t);
}

TEST_F(LockOrderStress, EveryCallerKeepsGoing) {
  HungPeer hung;
  ASSERT_NE(hung.port(), 0);
  JoinGroup({peertest::PeerXml("c3", "127.0.0.1:" + std::to_string(hung.port()))});
  std::string hex = zubtest::Hex(std::string("tester\0secret\0", 14));
  ASSERT_EQ(ZUBLIB_SetCredentials("c3", &hex[0], 0), 0u);
  Set(clusterDN, "vEKZUBAFFState", {"1"});
  Set(clusterDN, "vEKZUBAFFMonitors",
      {"<monitor enabled=\"true\" platform=\"linux\"><name>stressmon</name><parameter></parameter>"
       "<clusters><cluster>cluster</cluster></clusters><indicationMax>100</indicationMax>"
       "<looksAlive>5</looksAlive><isAlive>5</isAlive></monitor>"});
  Set(clusterDN, "vEKZUBRevision", {"5"});
  // The daemon's start-up steps that the fixture leaves out.
  ASSERT_TRUE(g_cxWorkQueue.Init());
  ASSERT_EQ(ZubAff::Init(), 0u);
  ASSERT_EQ(g_cxStatus.Init(), 0u);
  ASSERT_EQ(g_cxStatus.RefreshLocalCache(1, 5, nullptr, 0), 0u);
  ASSERT_TRUE(ZubAff::g_bAffEnabled.load()) << "failover is not active on this master";

  const char* seconds = std::getenv("ZUB_STRESS_SECONDS");
  const auto length = std::chrono::seconds(seconds ? std::atoi(seconds) : 20);
  std::atomic<bool> stop{false};
  struct Worker {
    const char* name;
    std::function<void(long)> step;
    std::atomic<long> count{0};
  };
  std::vector<std::unique_ptr<Worker>> workers;
  auto add = [&](const char* name, std::function<void(long)> step) {
    workers.emplace_back(new Worker{name, std::move(step)});
  };
  add("epoch", [](long) { ZubAff::MembershipChanged(); });
  add("re-read", [](long) { g_cxStatus.RefreshLocalCache(1, 0, nullptr, 0); });
  add("tables", [](long i) {
    // The peers' names in any letter case, in ever newer rounds.
    const char* names[] = {"c2", "C2", "c3", "C3", "CLUSTER"};
    ZUBENG_RecvHealthTable(PeerTable(names[i % 5], 1000 + i).c_str());
  });
  add("reports", [](long i) {
    ZUBENG_UpdateClusterHealth("c2", "stressmon", static_cast<unsigned>(i % 7));
    ZUBENG_UpdateClusterHealth("c3", i % 2 ? "stressmon" : "unknown", 1);
  });
  add("peer states", [](long i) {
    g_cxStatus.UpdatePeerData("c2", i % 3 ? CONN_OK : CONN_CANNOT_CONNECT);
    g_cxStatus.UpdatePeerData("c3", CONN_CANNOT_CONNECT);
  });
  add("round check", [](long) {
    ZubAff::TripBucketCheck();
    ZubAff::CheckBuckets();
  });
  add("status refresh", [](long) {
    g_cxStatus.RefreshStatus();
    g_cxStatus.QueryRemotePeers();
  });
  add("shutdown", [](long i) {
    // Failover's shutdown stops the monitors while re-reads and epochs go on
    // (under the status engine's mutex); it starts again at once.
    if (i % 20 != 0) return;
    ZubAff::Deinit();
    ZubAff::Init();
  });
  // The migrations-under-way list in and out against the directory, beside
  // its look-up for kept migrations and the status timer's scheduling of it.
  add("under way", [](long i) {
    ZubMig::XUnderWay m{"STRESS" + std::to_string(i % 3), "cluster", "c2", -1};
    ZubMig::BeginUnderWay(&m);
    ZUBENG_ScheduleResumeMigrations();
    if (m.node >= 0) ZubMig::EndUnderWay(m, false);
  });
  add("kept migrations", [](long) { ZUBENG_ResumeMigrations(); });
  add("healthy peer", [](long) {
    ZubCim::ClientRef client;
    _EZUBCONNSTATE state;
    ClientFactory::create("c2", client, state);
  });
  add("hung peer", [](long i) {
    if (i % 5 == 0) ClientFactory::removeConnection("c3");
    ZubCim::ClientRef client;
    _EZUBCONNSTATE state;
    ClientFactory::create("c3", client, state);
  });

  std::vector<std::thread> threads;
  for (auto& w : workers) {
    Worker* worker = w.get();
    threads.emplace_back([worker, &stop] {
      for (long i = 0; !stop.load(); ++i) {
        worker->step(i);
        worker->count.fetch_add(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  }

  // The watchdog: a caller of the hung peer waits its time-outs (a few
  // seconds); nobody may stand still for much longer.
  const auto stall = std::chrono::seconds(30);
  std::vector<long> seen(workers.size(), -1);
  std::vector<Clock::time_point> moved(workers.size(), Clock::now());
  const Clock::time_point end = Clock::now() + length;
  auto watch = [&](bool ending) {
    for (size_t i = 0; i < workers.size(); ++i) {
      long now = workers[i]->count.load();
      if (now != seen[i]) {
        seen[i] = now;
        moved[i] = Clock::now();
      } else if (Clock::now() - moved[i] > stall) {
        std::fprintf(stderr, "stalled: '%s' made no progress for %lld s%s\n", workers[i]->name,
                     static_cast<long long>(stall.count()), ending ? " (while stopping)" : "");
        std::fflush(stderr);
        std::_Exit(1);  // a deadlocked thread cannot be joined
      }
    }
  };
  while (Clock::now() < end) {
    watch(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  stop.store(true);
  std::atomic<size_t> joined{0};
  std::thread joiner([&] {
    for (auto& t : threads) {
      t.join();
      joined.fetch_add(1);
    }
  });
  while (joined.load() < threads.size()) {
    // Stopped workers no longer count up: only the time since the stop counts.
    for (size_t i = 0; i < workers.size(); ++i) seen[i] = workers[i]->count.load();
    if (Clock::now() - end > stall) {
      std::fprintf(stderr, "stalled: %zu of %zu callers did not finish\n", threads.size() - joined.load(),
                   threads.size());
      std::fflush(stderr);
      std::_Exit(1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  joiner.join();
  for (auto& w : workers) {
    EXPECT_GT(w->count.load(), 0) << w->name;
    std::printf("%-15s %ld calls\n", w->name, w->count.load());
  }
  // Rounds stay one per group member whatever the names' spelling.
  {
    std::lock_guard<std::recursive_mutex> lock(ZubAff::__aff_mutex);
    EXPECT_LE(ZubAff::g_ByzantineBucketMap.size(), 3u);
  }
  g_cxStatus.Deinit();
  ZubAff::Deinit();
  g_cxWorkQueue.Deinit();
}

}  // namespace
