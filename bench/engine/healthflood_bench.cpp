// Failover's inputs under a flood: a peer's name in many letter cases and
// ever newer rounds, and large tables, fed to a master of "c1" with the
// peers "peer-cluster-two" and "peer-cluster-three". Prints the rounds
// open, the tables held and the memory they take against one table's size
// (the baseline: what holding a single such table costs), then the cost of
// one monitor report that changes the local table. Each figure as
// min/median/max of its runs.
//
//   bench_healthflood [RUNS]     (default 3)
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <fstream>
#include <string>
#include <vector>

#include "affinternal.h"
#include "zub/zubrecordops.h"
#include "zubbench/spread.h"
#include "zubeng/registration.h"
#include "zubeng/status.h"
#include "zubeng/workqueue.h"

using namespace ZubAff;

using zubbench::SpreadOf;
using zubbench::XSpread;

namespace {

const char* kPeers[] = {"peer-cluster-two", "peer-cluster-three"};

// Bytes in use on the heap (freed memory that the allocator keeps does not
// count, unlike the resident size).
long HeapKb() { return static_cast<long>(mallinfo2().uordblks / 1024); }

std::string Variant(const std::string& name, unsigned bits) {
  std::string out = name;
  for (size_t i = 0; i < out.size(); ++i)
    if ((bits >> (i % 16)) & 1) out[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[i])));
  return out;
}

// A peer's table of `bytes` or so: entries with long report names.
std::string PeerTable(const std::string& originator, const std::string& round, int64_t when, size_t bytes) {
  HealthTable t;
  t.originator = originator;
  t.signature = "." + originator + ".";
  t.sequenceNumber = static_cast<uint32_t>(when);
  t.timestamp = {when, 0};
  t.bucket = {round, static_cast<uint32_t>(when), {when, 0}};
  TableEntry& e = t.entries["c1"];
  e.clusterName = "c1";
  for (size_t i = 0; i * 200 < bytes; ++i) {
    HealthReport r;
    r.monitorName = "m" + std::to_string(i) + std::string(120, 'x');
    e.reports[r.monitorName] = r;
  }
  return HealthTableToXML(&t);
}

void Setup() {
  g_cxWorkQueue.Init();  // the monitor items run (and find no programs)
  g_strClusterName.Set("c1");
  g_bMember.store(1);
  g_bMaster.store(1);
  g_cxStatus.m_bInitialized.store(1);
  SetTableSender([](const std::string&, const std::string&) { return 0u; });
  Init();
  _XZUBCLUSTER* c = ZUBLIB_AllocCluster();
  snprintf(c->szName, sizeof c->szName, "c1");
  c->dwFlags = 0x11;
  _XZUBPEER* last = nullptr;
  for (const char* name : {"c1", kPeers[0], kPeers[1]}) {
    _XZUBPEER* p = ZUBLIB_AllocPeer();
    snprintf(p->szName, sizeof p->szName, "%s", name);
    snprintf(p->szAddress, sizeof p->szAddress, "127.0.0.1");
    if (last) last->pNext = p;
    else c->pPeers = p;
    last = p;
  }
  _XZUBMONITOR* m = ZUBLIB_AllocMonitor();
  snprintf(m->szName, sizeof m->szName, "nodeshare");
  snprintf(m->aszClusters[0], ZUB_NAME_SIZE, "c1");
  m->dwFlags = 0x3;
  c->pMonitors = m;
  ClusterChanged(c);
  ZUBLIB_FreeCluster(c, 1);
  g_MonitorsRunning.store(1);
}

void Reset() {
  std::lock_guard<std::recursive_mutex> lock(__aff_mutex);
  FreeBuckets();
}

size_t Held(size_t* pending) {
  std::lock_guard<std::recursive_mutex> lock(__aff_mutex);
  size_t tables = 0;
  *pending = 0;
  for (const auto& b : g_ByzantineBucketMap) {
    tables += b.second->tables.size();
    *pending += b.second->pending.size();
  }
  return tables;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? atoi(argv[1]) : 3;
  Setup();
  if (!g_bAffEnabled.load()) {
    fprintf(stderr, "failover did not become active\n");
    return 1;
  }
  printf("load average: ");
  fflush(stdout);
  system("cut -d' ' -f1-3 /proc/loadavg");

  // 1. Case variants: 20,000 tables, every one with another spelling of a
  // peer's name as originator and round, each round newer than the last.
  std::vector<double> rounds, tables, pending;
  for (int run = 0; run < runs; ++run) {
    Reset();
    for (int i = 0; i < 20000; ++i) {
      std::string name = Variant(kPeers[i % 2], static_cast<unsigned>(i * 7919));
      RecvHealthTable(PeerTable(name, name, 1000 + i, 0).c_str());
    }
    size_t waiting = 0;
    tables.push_back(static_cast<double>(Held(&waiting)));
    pending.push_back(static_cast<double>(waiting));
    std::lock_guard<std::recursive_mutex> lock(__aff_mutex);
    rounds.push_back(static_cast<double>(g_ByzantineBucketMap.size()));
  }
  XSpread r = SpreadOf(rounds), t = SpreadOf(tables), p = SpreadOf(pending);
  printf("case variants (20,000 tables): rounds open min %.0f median %.0f max %.0f (peers: 2, this cluster: 1); "
         "tables held %.0f/%.0f/%.0f; waiting %.0f/%.0f/%.0f\n",
         r.min, r.median, r.max, t.min, t.median, t.max, p.min, p.median, p.max);

  // 2. Large tables: 128 tables of about 1.1 MB from one peer in ever newer
  // rounds, against the memory one such table takes.
  std::vector<double> growth, single;
  for (int run = 0; run < runs; ++run) {
    Reset();
    std::string one = PeerTable(kPeers[0], kPeers[0], 5000, 1100 * 1000);
    long before = HeapKb();
    RecvHealthTable(one.c_str());
    long afterOne = HeapKb();
    for (int i = 1; i < 128; ++i) {
      std::string name = Variant(kPeers[0], static_cast<unsigned>(i));
      RecvHealthTable(PeerTable(name, name, 5000 + i, 1100 * 1000).c_str());
    }
    long afterAll = HeapKb();
    single.push_back((afterOne - before) / 1024.0);
    growth.push_back((afterAll - before) / 1024.0);
  }
  XSpread g = SpreadOf(growth), s = SpreadOf(single);
  printf("128 tables of ~%.1f MB from one peer: memory +%.0f/%.0f/%.0f MB (min/median/max); one table alone "
         "+%.0f/%.0f/%.0f MB; ratio (median) %.1f\n",
         PeerTable(kPeers[0], kPeers[0], 1, 1100 * 1000).size() / 1e6, g.min, g.median, g.max, s.min, s.median,
         s.max, s.median > 0 ? g.median / s.median : 0.0);

  // 3. A monitor report that changes the local table (one publication).
  Reset();
  UpdateClusterConnection(kPeers[0], 0);
  UpdateClusterConnection(kPeers[1], 0);
  g_MonitorsRunning.store(1);  // a stop item of the set-up may have cleared it
  const uint32_t firstSequence = g_LocalHealthTable->sequenceNumber;
  std::vector<double> perReport;
  for (int run = 0; run < runs; ++run) {
    const int n = 2000;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) UpdateClusterHealth(kPeers[i % 2], "nodeshare", static_cast<unsigned>(i));
    perReport.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / n);
  }
  XSpread u = SpreadOf(perReport);
  printf("one changing monitor report: %.1f/%.1f/%.1f us (min/median/max); %u publications\n", u.min, u.median,
         u.max, g_LocalHealthTable->sequenceNumber - firstSequence);
  Deinit();
  g_cxWorkQueue.Deinit();
  return 0;
}
