// Benchmark: the round trip of IPC message 1 (cluster data) from a client
// process to zubd, against the bare transport: the same request, with an
// answer of the same shape, served by the IPC server library in its consumer
// thread without the engine (bench_bare_zubd). Each run measures both, one
// client process after the other; three runs, min/median/max of each and of
// their ratio, also of the CPU time each server spends per request (which a
// busy machine's scheduling delays do not inflate).
//   bench_zubd_ipc [round trips per run, default 2000]
// Needs slapd and the stand-in cluster, as the daemon's process tests do.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "vek/veksimtest.h"
#include "zub/zuberror.h"
#include "zub/zubipcclient.h"
#include "zub/zubrecordops.h"
#include "zubbench/spread.h"
#include "zubdir/zubdir.h"
#include "zubtest/zubipckey.h"
#include "zubtest/zubprocess.h"
#include "zubtest/zubtest.h"

namespace {

using Clock = std::chrono::steady_clock;

const int kRuns = 3;

// Client mode (ZUB_ROOT names the server's root): microseconds per round
// trip on standard output, exit status 1 when a request failed.
int Client(int n) {
  _XZUBCLUSTERDATA* data = ZUBLIB_AllocClusterData();
  auto roundTrip = [data] {
    return ZUBIPC_SendEx(IPC_GET_CLUSTER_DATA, data, sizeof *data, data, sizeof *data, 0, 10) ==
           ERR_SUCCESS;
  };
  for (int i = 0; i < n / 10; ++i)
    if (!roundTrip()) return 1;
  const auto t0 = Clock::now();
  for (int i = 0; i < n; ++i)
    if (!roundTrip()) return 1;
  const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / n;
  ZUBLIB_FreeClusterData(data);
  std::printf("%.2f\n", us);
  return 0;
}

std::string Self() {
  char path[4096] = {};
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : "";
}

// CPU time the process has used (all its threads, also ended ones), in
// microseconds.
double CpuMicros(pid_t pid) {
  std::string stat = zubtest::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  size_t pos = stat.rfind(')');
  if (pos == std::string::npos) return 0;
  // After the name: state is field 3; utime and stime are fields 14 and 15.
  std::istringstream fields(stat.substr(pos + 2));
  std::string skip;
  for (int i = 3; i < 14; ++i) fields >> skip;
  double utime = 0, stime = 0;
  fields >> utime >> stime;
  return (utime + stime) * 1e6 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct XMeasure {
  double roundTrip;  // microseconds per round trip; < 0 on failure
  double cpu;        // the server's CPU microseconds per round trip
};

// Round trips against the server `pid` of `root`.
XMeasure Measure(const std::string& root, pid_t pid, int n) {
  const double cpu0 = CpuMicros(pid);
  zubtest::XRun r = zubtest::RunProgram({Self(), "--client", std::to_string(n)}, {"ZUB_ROOT=" + root});
  // The client's warm-up round trips count for the server's CPU time too.
  const double cpu = (CpuMicros(pid) - cpu0) / (n + n / 10);
  return {r.status == 0 ? std::atof(r.out.c_str()) : -1, cpu};
}

bool Answers(const std::string& root, pid_t pid) {
  return zubtest::WaitFor([&] { return Measure(root, pid, 1).roundTrip >= 0; }, 30000);
}

void MakeRoot(const std::string& root) {
  for (const std::string dir : {"", "/var", "/var/run", "/tmp", "/etc", "/etc/opt", "/etc/opt/tarvex",
                                "/etc/opt/tarvex/zub"})
    mkdir((root + dir).c_str(), 0755);
}

// The cluster object of zubd's node: enabled, three peers (as the bare
// handler answers), this process's group for the IPC objects.
std::string ClusterLdif(const std::string& dn) {
  std::string ldif = "dn: " + dn +
                     "\nchangetype: modify\nadd: objectClass\nobjectClass: vEKZUBCluster\n-\n"
                     "replace: vEKZUBRevision\nvEKZUBRevision: 3\n-\nreplace: vEKZUBPeers\n";
  for (const char* peer : {"<peer><cluster>clusA</cluster><address>127.0.0.1</address></peer>",
                           "<peer><cluster>clusB</cluster><address>10.0.0.2</address></peer>",
                           "<peer><cluster>clusC</cluster><address>https://10.0.0.3:5989</address></peer>"})
    ldif += zubdir::LdifValue("vEKZUBPeers", peer);
  return ldif + "-\nreplace: vEKZUBSettings\n" +
         zubdir::LdifValue("vEKZUBSettings", zubtest::AdminGroupSettings()) + "-\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--client") == 0) return Client(std::atoi(argv[2]));
  const int n = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 2000;

  zubdir::DirectoryServer dir("clusA");
  vektest::CSimCluster sim("clusA", 100, "cn=clusA.ou=kestin.o=tarvex");
  zubtest::TempDir base("zubdbench");
  const std::string zubdRoot = base / "zubd", bareRoot = base / "bare";
  MakeRoot(zubdRoot);
  MakeRoot(bareRoot);
  if (!dir.Running() || !dir.InstallGateway(zubdRoot) || !dir.Apply(ClusterLdif(dir.Get("ZUBDIR_CLUSTER_DN"))) ||
      !zubtest::MakeDaemonProgram(zubdRoot) || !zubtest::MakeDaemonProgram(bareRoot)) {
    std::fprintf(stderr, "bench_zubd_ipc: cannot prepare the directory or the roots\n");
    return 1;
  }
  if (sim.Ctl({"ADDNODE", "n0", zubdRoot}) != 0 || sim.Ctl({"JOIN", "n0"}) != 0) {
    std::fprintf(stderr, "bench_zubd_ipc: cannot add the node\n");
    return 1;
  }
  pid_t zubd = zubtest::StartProgram({ZUB_BENCH_ZUBD, "-d"}, {"ZUB_ROOT=" + zubdRoot}, base / "zubd.log");
  pid_t bare = zubtest::StartProgram({ZUB_BENCH_BARE_SERVER, ZUB_BENCH_BARE_HANDLER},
                                     {"ZUB_ROOT=" + bareRoot}, base / "bare.log");
  int rc = 0;
  if (!Answers(zubdRoot, zubd) || !Answers(bareRoot, bare)) {
    std::fprintf(stderr, "bench_zubd_ipc: a server does not answer\nzubd:\n%s\nbare:\n%s\n",
                 zubtest::ReadFile(base / "zubd.log").c_str(), zubtest::ReadFile(base / "bare.log").c_str());
    rc = 1;
  } else {
    std::printf("IPC message 1 round trip, %d per run (microseconds)\n", n);
    std::vector<double> viaZubd, viaBare, ratio, cpuZubd, cpuBare, cpuRatio;
    for (int run = 1; run <= kRuns && rc == 0; ++run) {
      const XMeasure z = Measure(zubdRoot, zubd, n), b = Measure(bareRoot, bare, n);
      if (z.roundTrip < 0 || b.roundTrip < 0) {
        rc = 1;
        break;
      }
      viaZubd.push_back(z.roundTrip);
      viaBare.push_back(b.roundTrip);
      ratio.push_back(z.roundTrip / b.roundTrip);
      cpuZubd.push_back(z.cpu);
      cpuBare.push_back(b.cpu);
      cpuRatio.push_back(b.cpu > 0 ? z.cpu / b.cpu : 0);
      std::printf("run %d: zubd %8.2f  bare transport %8.2f  ratio %.2f   server CPU %7.2f / %7.2f\n",
                  run, z.roundTrip, b.roundTrip, z.roundTrip / b.roundTrip, z.cpu, b.cpu);
    }
    if (rc == 0) {
      auto line = [](const char* what, const std::vector<double>& v) { zubbench::PrintSpread(26, what, v); };
      line("round trip, zubd", viaZubd);
      line("round trip, bare transport", viaBare);
      line("round trip ratio", ratio);
      line("server CPU, zubd", cpuZubd);
      line("server CPU, bare transport", cpuBare);
      line("server CPU ratio", cpuRatio);
    }
  }
  zubtest::StopProgram(zubd, 15000);
  zubtest::StopProgram(bare, 15000);
  zubtest::RemoveGlobalIpcObjects(zubdRoot);
  zubtest::RemoveGlobalIpcObjects(bareRoot);
  return rc;
}
