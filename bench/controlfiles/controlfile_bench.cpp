// Benchmark: one configuration request through a node's mounted
// administration file system, as an administrator's program makes it (open
// ZUB_Config.cmd, write getClusterInfo, seek to 0, read the reply, close),
// answered by zubd over its IPC; against the file system's own round trip of
// the same steps on a command file whose handler echoes the request. Both in
// each run, alternating request by request; three runs, min/median/max of each and their ratio.
//   bench_controlfile [round trips per run, default 300]
// Needs FUSE, slapd and the stand-in cluster, as the daemon's process tests do.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "afs/afsmounttest.h"
#include "vek/veksimtest.h"
#include "zubbench/spread.h"
#include "zubdir/zubdir.h"
#include "zubtest/zubipckey.h"
#include "zubtest/zubprocess.h"
#include "zubtest/zubtest.h"

namespace {

using Clock = std::chrono::steady_clock;

const int kRuns = 3;
const std::string kRequest = "<zubRequest><zubConfig><getClusterInfo/></zubConfig></zubRequest>";

// One request: the reply, or "" when a step failed.
std::string RoundTrip(const std::string& file) {
  int fd = open(file.c_str(), O_RDWR);
  if (fd < 0) return "";
  std::string reply;
  if (write(fd, kRequest.data(), kRequest.size()) == static_cast<ssize_t>(kRequest.size()) &&
      lseek(fd, 0, SEEK_SET) == 0) {
    char buffer[8192];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) reply.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return reply;
}

// Microseconds per round trip of each file over n, the two alternating
// request by request so that the machine's load falls on both alike; false
// when one failed.
bool Measure(const std::string& a, const std::string& b, int n, double* usA, double* usB) {
  Clock::duration ta{}, tb{};
  for (int i = 0; i < n; ++i) {
    auto t0 = Clock::now();
    if (RoundTrip(a).empty()) return false;
    auto t1 = Clock::now();
    if (RoundTrip(b).empty()) return false;
    ta += t1 - t0;
    tb += Clock::now() - t1;
  }
  *usA = std::chrono::duration<double, std::micro>(ta).count() / n;
  *usB = std::chrono::duration<double, std::micro>(tb).count() / n;
  return true;
}

std::string ClusterLdif(const std::string& dn) {
  return "dn: " + dn +
         "\nchangetype: modify\nadd: objectClass\nobjectClass: vEKZUBCluster\n-\n"
         "replace: vEKZUBRevision\nvEKZUBRevision: 3\n-\nreplace: vEKZUBPeers\n" +
         zubdir::LdifValue("vEKZUBPeers", "<peer><cluster>clusA</cluster><address>127.0.0.1</address></peer>") +
         zubdir::LdifValue("vEKZUBPeers", "<peer><cluster>clusB</cluster><address>10.0.0.2</address></peer>") +
         "-\nreplace: vEKZUBSettings\n" + zubdir::LdifValue("vEKZUBSettings", zubtest::AdminGroupSettings()) + "-\n";
}

int Bench(int n) {
  if (!afstest::FuseUsable()) {
    std::fprintf(stderr, "bench_controlfile: no usable /dev/fuse\n");
    return 1;
  }
  zubdir::DirectoryServer dir("clusA");
  vektest::CSimCluster sim("clusA", 100, "cn=clusA.ou=kestin.o=tarvex");
  zubtest::TempDir base("zubcfbench");
  const std::string root = base / "node";
  for (const std::string d : {"", "/var", "/var/run", "/tmp", "/etc", "/etc/opt", "/etc/opt/tarvex",
                              "/etc/opt/tarvex/zub", "/admin"})
    mkdir((root + d).c_str(), 0755);
  if (!dir.Running() || !dir.InstallGateway(root) || !dir.Apply(ClusterLdif(dir.Get("ZUBDIR_CLUSTER_DN"))) ||
      !zubtest::MakeDaemonProgram(root) || sim.Ctl({"ADDNODE", "n0", root}) != 0 || sim.Ctl({"JOIN", "n0"}) != 0) {
    std::fprintf(stderr, "bench_controlfile: cannot prepare the directory, the root or the node\n");
    return 1;
  }
  afstest::CMountedAdmin admin(root, ZUB_BENCH_LIBS);
  if (!admin.mounted()) return 1;
  // The file system's own round trip: a command file whose handler echoes.
  const std::string echo = admin / "Echo.cmd";
  {
    const std::string def =
        std::string("<virtualIO><define/></virtualIO><transform><datastream name=\"command\"><function>"
                    "<writefunc symtype=\"user\" symname=\"AfsBenchEcho\" library=\"") +
        ZUB_BENCH_ECHO + "\">Config</writefunc></function></datastream></transform>";
    int fd = open(echo.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0 || write(fd, def.data(), def.size()) != static_cast<ssize_t>(def.size())) return 1;
    close(fd);
  }
  pid_t zubd = zubtest::StartProgram({ZUB_BENCH_ZUBD, "-d"}, {"ZUB_ROOT=" + root}, base / "zubd.log");
  const std::string config = admin / "Tarvex/Cluster/ZUB_Config.cmd";
  int rc = 0;
  // Ready once the engine has its cluster cached and answers with it.
  if (!zubtest::WaitFor([&] { return RoundTrip(config).find("<result value=\"0\">") != std::string::npos; },
                        60000)) {
    std::fprintf(stderr, "bench_controlfile: zubd does not answer:\n%s\n%s\n", RoundTrip(config).c_str(),
                 zubtest::ReadFile(base / "zubd.log").c_str());
    rc = 1;
  } else {
    std::printf("getClusterInfo through the mounted file system, %d per run (microseconds)\n", n);
    double z = 0, e = 0;
    Measure(config, echo, n / 10 + 1, &z, &e);
    std::vector<double> viaZubd, viaEcho, ratio;
    for (int run = 1; run <= kRuns && rc == 0; ++run) {
      if (!Measure(config, echo, n, &z, &e)) {
        rc = 1;
        break;
      }
      viaZubd.push_back(z);
      viaEcho.push_back(e);
      ratio.push_back(z / e);
      std::printf("run %d: getClusterInfo %8.2f  echo handler %8.2f  ratio %.2f\n", run, z, e, z / e);
    }
    if (rc == 0) {
      auto line = [](const char* what, const std::vector<double>& v) { zubbench::PrintSpread(24, what, v); };
      line("getClusterInfo", viaZubd);
      line("echo handler (baseline)", viaEcho);
      line("ratio", ratio);
    }
  }
  zubtest::StopProgram(zubd, 15000);
  zubtest::RemoveGlobalIpcObjects(root);
  return rc;
}

}  // namespace

int main(int argc, char** argv) { return Bench(argc >= 2 ? std::max(1, std::atoi(argv[1])) : 300); }
