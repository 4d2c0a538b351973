// IPC benchmark: the round trip of a control-file request (message 6, as the
// control-file shim sends it) through the daemon's path, against the floor
// of the protocol itself (ipcfloor.h: the same requests' system calls and
// nothing else) and a bare semaphore ping-pong, between the same two
// processes, interleaved (zubbench/interleave.h).
//   ipc_bench [--zubd ROOT] [rounds [batch]]      (default 200 rounds of 10)
// Without --zubd the daemon's path is the benchmark's own server
// (ipc_bench_zubd): the IPC server, the engine's work queue and a handler of
// its own. With --zubd it is the zubd running under installation root ROOT,
// with its real control-file handler.
#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "benchrequest.h"
#include "ipcfloor.h"
#include "zub/zubipcclient.h"
#include "zubbench/interleave.h"

extern char** environ;

namespace {

const char kRootVar[] = "ZUB_BENCH_ROOT";

void MakeDirs(const std::string& path) {
  for (size_t pos = 1; (pos = path.find('/', pos)) != std::string::npos; ++pos)
    mkdir(path.substr(0, pos).c_str(), 0755);
  mkdir(path.c_str(), 0755);
}

// The IPC library computes the daemon's key from the installation root when
// it loads: the benchmark starts itself over with the root set. Its own root
// holds the daemon program (for the key) and the settings file as the
// engine writes it (every request reads it).
void EnterRoot(const char* zubdRoot, char** argv) {
  if (std::getenv(kRootVar)) return;
  std::string root;
  if (zubdRoot) {
    root = zubdRoot;
    setenv(kRootVar, "", 1);
  } else {
    char dir[] = "/tmp/zubipcbench.XXXXXX";
    if (!mkdtemp(dir)) std::exit(1);
    root = dir;
    MakeDirs(root + "/opt/tarvex/zub/sbin");
    MakeDirs(root + "/etc/opt/tarvex/zub");
    MakeDirs(root + "/var/run");
    close(open((root + "/opt/tarvex/zub/sbin/zubd").c_str(), O_CREAT | O_WRONLY, 0755));
    std::ofstream(root + "/etc/opt/tarvex/zub/zubsettings.xml")
        << "<zubSettings><initialNormalThreads>3</initialNormalThreads>"
           "<minimumPriorityThreads>2</minimumPriorityThreads>"
           "<maximumPriorityThreads>20</maximumPriorityThreads>"
           "<initialPriorityThreads>2</initialPriorityThreads>"
           "<idlePriorityThreshold>3</idlePriorityThreshold>"
           "<scanForNewDevicesDelay>5</scanForNewDevicesDelay>"
           "<adminGroupName>root</adminGroupName><cimConnectTimeout>15</cimConnectTimeout>"
           "<cimSendTimeout>15</cimSendTimeout><cimReceiveTimeout>15</cimReceiveTimeout>"
           "<ipcResponseTimeout>45</ipcResponseTimeout>"
           "<resourceOnlineTimeout>300</resourceOnlineTimeout>"
           "<resourceOfflineTimeout>300</resourceOfflineTimeout>"
           "<authorizationCacheTTL>300</authorizationCacheTTL></zubSettings>\n";
    setenv(kRootVar, root.c_str(), 1);
  }
  setenv("ZUB_ROOT", root.c_str(), 1);
  execv("/proc/self/exe", argv);
  std::exit(1);
}

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

void RemoveTree(const std::string& root) {
  nftw(root.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

bool ReadLine(int fd, std::string* line) {
  char c;
  line->clear();
  while (read(fd, &c, 1) == 1) {
    if (c == '\n') return true;
    *line += c;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const char* zubdRoot = nullptr;
  int arg = 1;
  if (argc > 2 && std::strcmp(argv[1], "--zubd") == 0) {
    zubdRoot = argv[2];
    arg = 3;
  }
  EnterRoot(zubdRoot, argv);
  const std::string ownRoot = std::getenv(kRootVar);
  const int rounds = argc > arg ? std::atoi(argv[arg]) : 200;
  const int batch = argc > arg + 1 ? std::atoi(argv[arg + 1]) : 10;

  // Whatever the run made goes when it ends, also when it fails early.
  struct CRun {
    int nPingPong = -1;
    ipcfloor::CGlobals xFloor;
    pid_t nServer = -1;
    std::string strRoot;
    ~CRun() {
      if (nServer > 0) {
        kill(nServer, SIGTERM);
        waitpid(nServer, nullptr, 0);
      }
      if (nPingPong != -1) semctl(nPingPong, 0, IPC_RMID);
      ipcfloor::Remove(xFloor);
      if (!strRoot.empty()) RemoveTree(strRoot);
    }
  } run;
  run.strRoot = ownRoot;

  // The ping-pong's set and the floor's global objects, for the server too.
  run.nPingPong = semget(IPC_PRIVATE, 2, IPC_CREAT | 0600);
  int out[2];
  if (run.nPingPong == -1 || !ipcfloor::Create(&run.xFloor) || pipe(out) != 0) {
    std::perror("ipc_bench");
    return 1;
  }
  const int pingPong = run.nPingPong;
  const ipcfloor::CGlobals& floor = run.xFloor;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<std::string> args = {ZUB_BENCH_SERVER, ZUB_BENCH_HANDLERS, std::to_string(pingPong),
                                   std::to_string(floor.nSetId), std::to_string(floor.nSegmentId)};
  if (zubdRoot) args.push_back("--partners-only");
  std::vector<char*> argvServer;
  for (auto& a : args) argvServer.push_back(&a[0]);
  argvServer.push_back(nullptr);
  std::string line;
  if (posix_spawn(&run.nServer, argvServer[0], &actions, nullptr, argvServer.data(), environ) != 0)
    run.nServer = -1;
  close(out[1]);
  if (run.nServer == -1 || !ReadLine(out[0], &line) || line != "ready") {
    std::fprintf(stderr, "ipc_bench: the server did not start\n");
    return 1;
  }

  zubbench::CInterleaved bench;
  char param[sizeof ipcbench::kParam], data[sizeof ipcbench::kData];
  std::memcpy(param, ipcbench::kParam, sizeof param);
  std::memcpy(data, ipcbench::kData, sizeof data);
  size_t replyLength = 0;
  const size_t real = bench.Add("daemon's path", [&] {
    XVFSREQUEST request = {sizeof param, sizeof data, param, data};
    XVFSRESPONSE response = {};
    uint32_t e = ZUBIPC_SendEx(IPC_VFS_REQUEST, &request, sizeof request, &response,
                               sizeof response, ZUBIPC_CHANNEL_VFS, -1);
    replyLength = response.dwLength;
    std::free(response.pszText);
    return e == 0;
  });
  ipcfloor::CClient floorClient(floor, ZUBIPC_CHANNEL_VFS, ipcbench::kRequestSize,
                                ipcbench::kResponseSize);
  const size_t protocol = bench.Add("protocol floor", [&] { return floorClient.RoundTrip(); });
  const size_t bare = bench.Add("bare ping-pong", [&] {
    struct sembuf give = {0, 1, 0}, take = {1, -1, 0};
    return semop(pingPong, &give, 1) == 0 && semop(pingPong, &take, 1) == 0;
  });
  bench.Run(rounds, batch, batch);

  std::printf("%d rounds of %d round trips, interleaved; message 6 with %zu request and %zu "
              "response bytes%s\n",
              rounds, batch, ipcbench::kRequestSize, size_t{4} + replyLength,
              zubdRoot ? " (the running zubd)" : "");
  const long failures = bench.Report({real, protocol, bare}, 16);
  bench.ReportRatio("daemon's path / protocol floor", real, protocol, "; goal <= 1.2");
  return failures ? 1 : 0;
}
