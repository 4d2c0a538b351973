// Measures one peer status query as the engine makes it of a peer's object
// manager: the test call of the client (the peer's clusters), the peer's
// peers and the statuses of its 100 resources, every value read. Cases,
// interleaved in each round, against cimomd over HTTPS with the test
// provider:
//   pooled   one client kept across queries, as the engine's pool keeps it
//   fresh    a new client per query (a new connection and TLS handshake)
//   wbemcli  three runs of wbemcli enumerating the same three classes
// Prints min/median/max per case and the ratios of the medians to wbemcli.
//
//   peer_status_bench [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "zubbench/spread.h"
#include "zubcim/cluster.h"
#include "zubcim/peer.h"
#include "zubcim/resourcestatus.h"
#include "zubcimfake.h"
#include "zubcimtest.h"

using namespace ZubCim;
using Clock = std::chrono::steady_clock;

using zubbench::SpreadOf;
using zubbench::XSpread;

namespace {

const int kResources = 100;

std::string Data() {
  std::string d = "cluster c2 cn=c2,o=zub 17 9 c2n1,c2n2\npeer c1 0 1 https://127.0.0.1:5989 admin\n"
                  "peer c2 0 1 https://127.0.0.2:5989 admin\npeer c3 3 0\n";
  for (int i = 0; i < kResources; ++i) {
    std::string n = "pool" + std::to_string(i);
    d += "resource " + n + " 3 1 " + std::to_string(i % 7) + "\n";
    d += "status " + n + " c" + std::to_string(1 + i % 2) + " " + std::to_string(i % 2) + " 0\n";
  }
  return d;
}

ClientRef Connect(const zubcimtest::FarwatchCimom& cimom) {
  CimXml::ClientAuthCBIFCRef creds(new zubcimtest::FixedCredentials("tester", "secret"));
  return ClientRef(Client::Create(cimom.HttpsUrl(), "root/cimv2", creds, cimom.Pki().ca));
}

// The query; the number of values read (a check that nothing is skipped).
size_t Query(const ClientRef& client) {
  if (!client->validate()) throw std::runtime_error("test call failed");
  size_t values = 0;
  PeerArray peers;
  if (Peer::getAllPeers(client, peers) != 0) throw std::runtime_error("peers failed");
  for (const PeerRef& p : peers) values += !p->getPeerClusterName().empty() + (p->getFlags() != 0xFFFFFFFFu) +
                                           (p->getConnectionState() != 0xFFFFFFFFu);
  ResourceStatusArray statuses;
  if (ResourceStatus::getAllResourceStatus(client, statuses) != 0) throw std::runtime_error("statuses failed");
  for (const ResourceStatusRef& s : statuses)
    values += !s->getResourceName().empty() + !s->getLocation().empty() + (s->getState() != 0xFFFFFFFFu) +
              (s->getFlags() != 0xFFFFFFFFu);
  return values;
}

void Wbemcli(const zubcimtest::FarwatchCimom& cimom, const std::string& log) {
  std::string base = "https://tester:secret@" + cimom.HttpsUrl().substr(8) + "/root/cimv2:";
  for (const char* cls : {"Tarvex_FarwatchCluster", "Tarvex_FarwatchClusterPeer", "Tarvex_FarwatchClusterResourceStatus"})
    if (cimomtest::Run({"wbemcli", "-nl", "-cacert", cimom.Pki().ca, "ei", base + cls}, log) != 0)
      throw std::runtime_error("wbemcli failed: " + cimomtest::ReadFile(log));
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::max(3, atoi(argv[1])) : 20;
  setenv("ZUB_BUILD_DIR", BENCH_BUILD_DIR, 1);
  try {
    zubcimtest::FarwatchCimom cimom(Data());
    std::string log = cimom.Dir() + "/wbemcli.log";
    ClientRef pooled = Connect(cimom);
    const size_t want = 3 * 3 + kResources * 4;
    std::vector<double> times[3];
    const char* names[3] = {"pooled", "fresh", "wbemcli"};
    for (int i = 0; i < rounds + 1; ++i) {
      for (int c = 0; c < 3; ++c) {
        auto t0 = Clock::now();
        size_t got = want;
        if (c == 0) got = Query(pooled);
        if (c == 1) got = Query(Connect(cimom));
        if (c == 2) Wbemcli(cimom, log);
        auto t1 = Clock::now();
        if (got != want) throw std::runtime_error("values missing: " + std::to_string(got));
        if (i > 0) times[c].push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());  // one warm-up
      }
    }
    printf("peer status query: 1 cluster, 3 peers, %d resource statuses; %d rounds\n", kResources, rounds);
    XSpread base = SpreadOf(times[2]);
    for (int c = 0; c < 3; ++c) {
      XSpread s = SpreadOf(times[c]);
      printf("%-8s min %8.2f  median %8.2f  max %8.2f ms   median / wbemcli %.3f\n", names[c], s.min, s.median, s.max,
             s.median / base.median);
    }
  } catch (const std::exception& e) {
    fprintf(stderr, "peer_status_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
