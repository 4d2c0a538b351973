// IPC benchmark: round trips of message 1 (cluster data with three peers)
// through the IPC, against a raw System V semaphore ping-pong and a
// Unix-domain socket round trip carrying the same bytes, between the same two
// processes.
//   ipc_bench [round trips of the IPC, default 5000]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zub/zubipcclient.h"
#include "zub/zubrecordops.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The global key comes from the daemon program under the installation root,
// computed when the IPC library loads: the benchmark sets up a private root
// and starts itself over in it.
void EnterPrivateRoot(char** argv) {
  if (std::getenv("ZUB_BENCH_ROOT")) return;
  char dir[] = "/tmp/zubipcbench.XXXXXX";
  if (!mkdtemp(dir)) std::exit(1);
  std::string root = dir;
  for (const char* sub : {"/opt", "/opt/tarvex", "/opt/tarvex/zub", "/opt/tarvex/zub/sbin", "/var", "/var/run"})
    mkdir((root + sub).c_str(), 0755);
  close(open((root + "/opt/tarvex/zub/sbin/zubd").c_str(), O_CREAT | O_WRONLY, 0755));
  setenv("ZUB_ROOT", dir, 1);
  setenv("ZUB_BENCH_ROOT", dir, 1);
  execv("/proc/self/exe", argv);
  std::exit(1);
}

template <class F>
double MicrosPerRoundTrip(int n, F roundTrip) {
  for (int i = 0; i < n / 10; ++i) roundTrip();  // warm up
  auto t0 = Clock::now();
  for (int i = 0; i < n; ++i) roundTrip();
  return std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / n;
}

bool ReadAll(int fd, char* p, size_t n) {
  while (n) {
    ssize_t r = read(fd, p, n);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  EnterPrivateRoot(argv);
  const int n = argc > 1 ? std::atoi(argv[1]) : 5000;
  const std::string root = std::getenv("ZUB_BENCH_ROOT");

  const key_t semKey = ftok(root.c_str(), 'b');
  int semId = semget(semKey, 2, IPC_CREAT | IPC_EXCL | 0600);
  const std::string socketName = "zub-ipc-bench-" + std::to_string(getpid());
  int out[2];
  if (semId < 0 || pipe(out) != 0) return 1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::string key = std::to_string(semKey);
  std::vector<char*> args = {const_cast<char*>(ZUB_BENCH_SERVER), const_cast<char*>(ZUB_BENCH_HANDLERS),
                             &key[0], const_cast<char*>(socketName.c_str()), nullptr};
  pid_t server;
  if (posix_spawn(&server, args[0], &actions, nullptr, args.data(), environ) != 0) return 1;
  close(out[1]);
  char ready[6] = {};
  if (!ReadAll(out[0], ready, 6) || std::strncmp(ready, "ready\n", 6) != 0) return 1;

  // Message 1 through the IPC.
  _XZUBCLUSTERDATA* cd = ZUBLIB_AllocClusterData();
  std::strcpy(cd->xCluster.szName, "bench");
  uint32_t failures = 0;
  double ipc = MicrosPerRoundTrip(n, [&] {
    if (ZUBIPC_SendEx(IPC_GET_CLUSTER_DATA, cd, sizeof *cd, cd, sizeof *cd, 0, 5) != 0) ++failures;
  });
  unsigned peers = 0;
  for (const _XZUBPEER* p = cd->xCluster.pPeers; p; p = p->pNext) ++peers;
  ZUBLIB_FreeClusterData(cd);

  // The bare semaphore ping-pong.
  struct sembuf give = {0, 1, 0}, take = {1, -1, 0};
  double sem = MicrosPerRoundTrip(n * 4, [&] {
    semop(semId, &give, 1);
    semop(semId, &take, 1);
  });

  // The same bytes over a Unix-domain socket.
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  struct sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path + 1, sizeof addr.sun_path - 1, "%s", socketName.c_str());
  socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + socketName.size());
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) return 1;
  std::vector<char> request(480, 'r');
  // The response size is that of message 1: ask for one to learn it.
  if (write(fd, request.data(), request.size()) != 480) return 1;
  std::vector<char> response(1 << 16);
  ssize_t got = read(fd, response.data(), response.size());
  if (got <= 0) return 1;
  response.resize(static_cast<size_t>(got));
  double sock = MicrosPerRoundTrip(n * 4, [&] {
    if (write(fd, request.data(), request.size()) != 480 ||
        !ReadAll(fd, response.data(), response.size()))
      ++failures;
  });
  close(fd);

  // What the protocol itself needs per request: each side attaches a fresh
  // per-request segment, touches it and detaches it twice.
  double attach = MicrosPerRoundTrip(n, [&] {
    int id = shmget(IPC_PRIVATE, 2048, 0600);
    void* p = shmat(id, nullptr, 0);
    std::memset(p, 1, 64);
    shmdt(p);
    shmctl(id, IPC_RMID, nullptr);
  });

  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  semctl(semId, 0, IPC_RMID);
  std::string rm = "rm -rf '" + root + "'";
  if (std::system(rm.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", root.c_str());

  std::printf("round trips: %d (message 1: %u peers, %zu response bytes), failures: %u\n", n, peers,
              response.size(), failures);
  std::printf("IPC message 1         %8.2f us\n", ipc);
  std::printf("raw semaphore         %8.2f us   IPC / semaphore = %.2f (goal <= 2)\n", sem, ipc / sem);
  std::printf("Unix-domain socket    %8.2f us   IPC / socket    = %.2f (goal < 1)\n", sock, ipc / sock);
  std::printf("one segment create, attach, first touch, detach, remove: %.2f us "
              "(the IPC needs four attachments of fresh segments per request)\n", attach);
  return failures ? 1 : 0;
}
