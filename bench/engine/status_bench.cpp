// One status refresh that reads every resource of the cluster (the cache's
// resource list dropped first, as an announcement of "*" does) against the
// same directory reads done alone, in turns: the status engine's overhead
// as a ratio. Then the refresh at 100, 1,000 and 5,000 resources, per
// resource, through the compiled directory gateway and through the old
// Python one (the baseline), in turns, with their ratio, and how the cost
// per resource grows from 100 to 5,000 resources. Each figure as
// min/median/max of its runs. The cluster services and the directory are
// the stand-ins (a simulator, slapd through the gateway); the node registers
// as the daemon does.
//
//   bench_status [RUNS [OLD-MAX]]   (default 3 runs; the old gateway at every
//                                    size up to OLD-MAX resources, default 5000)
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "zub/zubcodec.h"
#include "zub/zuberror.h"
#include "zubbench/spread.h"
#include "zubdir/zubdir.h"
#include "vek/veksimtest.h"
#include "zubeng/directory.h"
#include "zubeng/registration.h"
#include "zubeng/status.h"
#include "zubtest/zubtest.h"

using zubbench::SpreadOf;
using zubbench::XSpread;
using zubbench::TimedMs;

namespace {

const char kOwn[] = "<peer><cluster>cluster</cluster><address>10.0.0.1</address></peer>";

// An LDIF line; values that begin with "<" travel in Base64.
std::string Line(const std::string& attr, const std::string& value) {
  CBase64Codec codec;
  codec.Encode(reinterpret_cast<const unsigned char*>(value.data()), value.size());
  return attr + ":: " + std::string(reinterpret_cast<const char*>(codec.GetData()), codec.GetDataLength()) + "\n";
}

std::string Name(int i) {
  char name[32];
  snprintf(name, sizeof name, "RES%05d", i);
  return name;
}

class Bench {
 public:
  Bench()
      : sim_("cluster", 50, "cn=cluster.ou=kestin.o=tarvex", "10.0.0.1"),
        root_(sim_.AddNode("n0", false)),
        env_("ZUB_ROOT", root_.c_str()) {}

  bool Start() {
    if (!dir_.Running() || !UseGateway(false)) return false;
    mkdir((root_ + "/tmp").c_str(), 0755);
    clusterDN_ = dir_.Get("ZUBDIR_CLUSTER_DN");
    std::string ldif = "dn: " + clusterDN_ + "\nchangetype: modify\nreplace: vEKZUBRevision\nvEKZUBRevision: 1\n-\n" +
                       "replace: vEKZUBPeers\n" + Line("vEKZUBPeers", kOwn) + "-\n\n";
    if (!dir_.Apply(ldif) || sim_.Ctl({"JOIN", "n0"}) != 0) return false;
    return ZUBLIB_MasterInit() == ERR_SUCCESS;
  }
  ~Bench() { ZUBLIB_MasterDeinit(); }

  // Directory objects with group settings for `count` resources.
  bool MakeObjects(int count) {
    std::string ldif;
    for (int i = 0; i < count; ++i) {
      std::string name = Name(i);
      ldif += "dn: cn=" + name + "," + clusterDN_ + "\nchangetype: add\nobjectClass: vEKClusterResource\ncn: " +
              name + "\nvEKRevision: 1\nvEKZUBRevision: 1\nvEKZUBState: 1\nvEKZUBPriority: 5\n" +
              Line("vEKZUBPeers", "<peer><cluster>B</cluster><preference>1</preference></peer>") +
              Line("vEKZUBPeers", "<peer><cluster>C</cluster><preference>2</preference></peer>") +
              Line("vEKZUBScripts",
                   "<xform><search regex=\"false\">a</search><replace>b</replace><description>d</description></xform>") +
              "\n";
    }
    return dir_.Apply(ldif);
  }
  // The cluster services list the first `count` of them, in order.
  bool List(int count) {
    for (; listed_ > count; --listed_)
      if (sim_.Ctl({"DELRES", Name(listed_ - 1)}) != 0) return false;
    for (; listed_ < count; ++listed_)
      if (sim_.Ctl({"ADDRES", Name(listed_)}) != 0) return false;
    return true;
  }

  // The compiled gateway, or the old one, as the node's gateway program.
  bool UseGateway(bool old) {
    return old ? dir_.InstallGateway(root_, zubdir::DirectoryServer::kPythonGateway) : dir_.InstallGateway(root_);
  }
  // A refresh that reads every resource again.
  bool Refresh() {
    return g_cxStatus.RefreshLocalCache(0, 0, "*", 0) == ERR_SUCCESS && g_cxStatus.RefreshStatus() == ERR_SUCCESS;
  }
  // The directory reads of that refresh, alone.
  bool Reads() {
    for (int i = 0; i < listed_; ++i) {
      CDsmlEntry entry;
      if (ZUBLIB_ReadEntry(Name(i).c_str(), true, &entry) != ERR_SUCCESS) return false;
    }
    return true;
  }

 private:
  vektest::CSimCluster sim_;
  std::string root_;
  zubtest::ScopedEnv env_;
  zubdir::DirectoryServer dir_;
  std::string clusterDN_;
  int listed_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
  const int oldMax = argc > 2 ? atoi(argv[2]) : 5000;
  Bench bench;
  if (!bench.Start()) {
    fprintf(stderr, "cannot start the cluster services, the directory or the node\n");
    return 1;
  }

  const std::vector<int> sizes = {100, 1000, 5000};
  if (!bench.MakeObjects(sizes.back()) || !bench.List(100) || !bench.Refresh()) return 1;  // warm
  // In turns: each run refreshes at every size through both gateways, and
  // at 1,000 also does the reads alone, so that a change of the machine's
  // load meets all alike.
  std::vector<double> refresh, reads, ratio;
  std::vector<std::vector<double>> perNew(sizes.size()), perOld(sizes.size()), speedup(sizes.size());
  for (int run = 0; run < runs; ++run) {
    for (size_t k = 0; k < sizes.size(); ++k) {
      if (!bench.List(sizes[k]) || !bench.UseGateway(false)) return 1;
      double ms = TimedMs([&] { return bench.Refresh(); });
      perNew[k].push_back(ms / sizes[k]);
      if (sizes[k] == 1000) {
        refresh.push_back(ms);
        reads.push_back(TimedMs([&] { return bench.Reads(); }));
        ratio.push_back(refresh.back() / reads.back());
      }
      if (sizes[k] > oldMax) continue;
      if (!bench.UseGateway(true)) return 1;
      double old = TimedMs([&] { return bench.Refresh(); });
      perOld[k].push_back(old / sizes[k]);
      speedup[k].push_back(old / ms);
    }
    fprintf(stderr, "run %d of %d done\n", run + 1, runs);
  }
  XSpread r = SpreadOf(refresh), d = SpreadOf(reads), q = SpreadOf(ratio);
  printf("refresh of 1000 resources:  min/median/max %.0f / %.0f / %.0f ms (%d runs)\n", r.min, r.median, r.max,
         runs);
  printf("the same reads alone:       min/median/max %.0f / %.0f / %.0f ms\n", d.min, d.median, d.max);
  printf("ratio refresh/reads:        min/median/max %.3f / %.3f / %.3f (goal: at most 1.20)\n", q.min, q.median,
         q.max);
  printf("refresh per resource, compiled gateway against the old one (goal: at least 4x at 1000):\n");
  for (size_t k = 0; k < sizes.size(); ++k) {
    XSpread p = SpreadOf(perNew[k]);
    printf("  %5d resources: compiled min/median/max %.2f / %.2f / %.2f ms", sizes[k], p.min, p.median, p.max);
    if (!perOld[k].empty()) {
      XSpread o = SpreadOf(perOld[k]), x = SpreadOf(speedup[k]);
      printf("; old %.2f / %.2f / %.2f ms; old/compiled %.2f / %.2f / %.2f", o.min, o.median, o.max, x.min, x.median,
             x.max);
    }
    printf("\n");
  }
  // The cache finds each resource by name in constant time: the cost per
  // resource must not grow with their number.
  XSpread small = SpreadOf(perNew.front()), large = SpreadOf(perNew.back());
  printf("per resource at %d against %d: %.3f (median to median; goal: at most 1.10)\n", sizes.back(), sizes.front(),
         large.median / small.median);
  return 0;
}
