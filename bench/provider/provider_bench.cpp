// EnumerateInstances of the 1,000 resources of a cluster through cimomd and
// the CIM provider, which asks the daemon for them over the IPC (the IPC
// tests' fake daemon with the provider tests' scenario handlers), against
// the same object manager serving the same 1,000 instances from a static
// provider. Both over HTTPS on one kept-alive connection of one client, the
// two cases interleaved enumeration by enumeration. The difference is the
// provider's and the daemon's share of the cost.
//
//   provider_bench [runs, default 5] [enumerations per case and run, default 20]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "benchresources.h"
#include "cimomtest.h"
#include "cimxml/cimclient.h"
#include "ipctestenv.h"
#include "providertest.h"

using namespace CimXml;
using Clock = std::chrono::steady_clock;

namespace {

struct Creds : ClientAuthCBIFC {
  bool getCredentials(const String&, String& n, String& p, const String&) override {
    n = "root";
    p = "secret";
    return true;
  }
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void Summary(const char* what, const std::vector<double>& v, const char* unit) {
  printf("%-26s min %8.2f  median %8.2f  max %8.2f %s\n", what, *std::min_element(v.begin(), v.end()), Median(v),
         *std::max_element(v.begin(), v.end()), unit);
}

prvtest::Scenario BenchScenario() {
  prvtest::Scenario s;
  s.Line({"cluster", "c1", prvbench::kClusterDN, "0x11", "7"}).Line({"user", "cn=zubadmin,ou=users,o=tarvex", "6"});
  for (int i = 0; i < prvbench::kResources; ++i) {
    const prvbench::XRESOURCE r = prvbench::Resource(i);
    s.Line({"resource", r.name, std::to_string(r.flags), std::to_string(r.revision), std::to_string(r.priority), "c1",
            "0", r.settings});
  }
  return s;
}

// One enumeration; the number of instances and of their properties.
std::pair<size_t, size_t> Enumerate(ClientCIMOMHandle& client, const char* cls) {
  CIMInstanceEnumeration e = client.enumInstances("root/cimv2", cls);
  return {e.numberOfElements(), e.numberOfElements() ? e[0].getProperties().size() : 0};
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(3, atoi(argv[1])) : 5;
  const int perRun = argc > 2 ? std::max(1, atoi(argv[2])) : 20;
  const std::string build = PROVIDER_BENCH_BUILD_DIR;
  setenv("ZUB_BUILD_DIR", build.c_str(), 1);

  // The private root (ipctestenv) holds the daemon's key, the scenario and
  // the account map; the fake daemon and cimomd run in it.
  prvtest::InstallAccountMapping(ipctest::Root(), "");
  BenchScenario().Install(ipctest::Root());
  ipctest::FakeDaemon daemon(false, build + "/provider/tests/fakelib");
  if (!daemon.Ready()) {
    fprintf(stderr, "the fake daemon did not start\n");
    return 1;
  }

  zubtest::TempDir dir("prvbench");
  cimomtest::Pki pki = cimomtest::MakePki(dir.path());
  cimomtest::WriteFile(dir.path() + "/bench-users", "root " + cimomtest::Sha256Hex("secret") + "\n");
  {
    std::ifstream in(build + "/share/cimom/TarvexFarwatchCluster.reg");
    std::ofstream out(dir.path() + "/bench.reg");
    for (std::string line; std::getline(in, line);) {
      size_t rel = line.find("../../lib/");
      if (rel != std::string::npos) line.replace(rel, 10, build + "/lib/");
      out << line << "\n";
    }
    out << "Bench_StaticResource BenchStaticProvider " << build << "/bench/libzubbenchstaticprovider.so\n";
  }
  cimomtest::Cimomd cimomd(dir.path(), pki,
                           "registration = bench.reg\nclass_file = " + build +
                               "/share/cimom/TarvexFarwatchCluster.mof\nclass_file = " PROVIDER_BENCH_SOURCE_DIR
                               "/static.mof\ntest_users = bench-users\n");

  SSLClientOptions ssl;
  ssl.caFile = pki.ca;
  // One client and connection for both cases.
  auto client = ClientCIMOMHandle::createFromURL(cimomd.HttpsUrl(), ClientAuthCBIFCRef(new Creds), ssl);
  auto a = Enumerate(*client, "Tarvex_FarwatchClusterResource");
  auto b = Enumerate(*client, "Bench_StaticResource");
  if (a.first != static_cast<size_t>(prvbench::kResources) || a != b) {
    fprintf(stderr, "unexpected answers: %zu instances of %zu properties against %zu of %zu\n", a.first, a.second,
            b.first, b.second);
    return 1;
  }
  printf("%d runs of %d enumerations per case, %d instances of %zu properties each\n", runs, perRun,
         prvbench::kResources, a.second);

  std::vector<double> viaProvider, viaStatic, ratio;
  for (int run = 0; run < runs; ++run) {
    double p = 0, s = 0;
    for (int i = 0; i < perRun; ++i) {
      // Alternate which case goes first.
      for (int k = 0; k < 2; ++k) {
        const bool prov = (k == 0) == (i % 2 == 0);
        auto t0 = Clock::now();
        auto got = Enumerate(*client, prov ? "Tarvex_FarwatchClusterResource" : "Bench_StaticResource");
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        if (got != a) {
          fprintf(stderr, "unexpected answer in run %d\n", run);
          return 1;
        }
        (prov ? p : s) += ms;
      }
    }
    viaProvider.push_back(p / perRun);
    viaStatic.push_back(s / perRun);
    ratio.push_back(p / s);
    printf("run %d: provider %7.2f ms, static %7.2f ms, ratio %.2f\n", run + 1, p / perRun, s / perRun, p / s);
  }
  Summary("provider (ms/enumeration)", viaProvider, "ms");
  Summary("static (ms/enumeration)", viaStatic, "ms");
  Summary("ratio provider/static", ratio, "");
  return 0;
}
