// One request of about 100 bytes: open r+, write, seek 0, read, close through
// a mounted afsd; and the same request served in-process.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "afscontrolfile.h"
#include "afsmountpoint.h"
#include "zubtest/zubtest.h"

namespace {

const std::string kRequest =
    "<zubRequest><zubManage><getClusterStatus><cluster>c1</cluster></getClusterStatus>"
    "</zubManage></zubRequest>";

std::string Definition() {
  return std::string("<virtualIO><define/></virtualIO><transform><datastream name=\"command\">"
                     "<function><writefunc symtype=\"user\" symname=\"AfsBenchEcho\" library=\"") +
         AFS_BENCH_HANDLER + "\">Manage</writefunc></function></datastream></transform>";
}

void BM_RequestThroughMount(benchmark::State& state) {
  if (access("/dev/fuse", R_OK | W_OK) != 0) {
    state.SkipWithError("/dev/fuse is not usable");
    return;
  }
  zubtest::TempRoot root;
  const std::string mnt = root / "/admin";
  pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    execl(AFS_BENCH_AFSD, AFS_BENCH_AFSD, "-f", static_cast<char*>(nullptr));
    _exit(127);
  }
  for (int i = 0; i < 1000 && afs::AfsMountState(mnt) != afs::AFS_MOUNTED; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const std::string file = mnt + "/Bench.cmd";
  int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0660);
  std::string def = Definition();
  bool ok = fd >= 0 && write(fd, def.data(), def.size()) == static_cast<ssize_t>(def.size());
  if (fd >= 0) close(fd);
  char buf[512];
  for (auto _ : state) {
    if (!ok) break;
    fd = open(file.c_str(), O_RDWR);
    ok = fd >= 0 && write(fd, kRequest.data(), kRequest.size()) == static_cast<ssize_t>(kRequest.size()) &&
         lseek(fd, 0, SEEK_SET) == 0 && read(fd, buf, sizeof buf) == static_cast<ssize_t>(kRequest.size());
    if (fd >= 0) close(fd);
  }
  if (!ok) state.SkipWithError("request through the mount failed");
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  if (afs::AfsMountState(mnt) == afs::AFS_MOUNTED || afs::AfsMountState(mnt) == afs::AFS_STALE)
    umount2(mnt.c_str(), MNT_DETACH);
}
BENCHMARK(BM_RequestThroughMount)->UseRealTime();

void BM_RequestInProcess(benchmark::State& state) {
  afs::CAfsDefinition def;
  std::string text = Definition();
  afs::CAfsDefinition::Parse(text.data(), text.size(), &def);
  afs::CAfsReplyStore replies;
  char buf[512];
  for (auto _ : state) {
    afs::CAfsControlSession session(def, afs::XAFSFILEKEY(1, 1), &replies, "/Bench.cmd");
    std::string error;
    if (session.Open(true, true, &error) != 0) {
      state.SkipWithError(error.c_str());
      break;
    }
    session.Write(kRequest.data(), kRequest.size());
    benchmark::DoNotOptimize(session.Read(buf, sizeof buf, 0));
  }
}
BENCHMARK(BM_RequestInProcess);

}  // namespace

BENCHMARK_MAIN();
