// Server side of the IPC benchmark, in one process:
//   - the daemon's path: the IPC server's consumer threads queue every
//     request as a work item on the engine's work queue (g_cxWorkQueue of
//     libzubeng), whose worker serves it with ZUBIPC_ExecuteIPC, as zubd
//     does; the control-file handler is the benchmark's own (libzubvfs.so in
//     the handler folder);
//   - the server half of the protocol's floor (ipcfloor.h), channel 1;
//   - the partner of the bare semaphore ping-pong.
//   ipc_bench_zubd <handler folder> <ping-pong set id> <floor set id>
//                  <floor segment id> [--partners-only]
// --partners-only leaves the IPC to a running zubd and serves only the floor
// and the ping-pong. Prints "ready" once it serves; ends on SIGTERM.
#include <dlfcn.h>
#include <grp.h>
#include <signal.h>
#include <sys/sem.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "benchrequest.h"
#include "ipcfloor.h"
#include "zub/zuberror.h"
#include "zub/zubipcserver.h"
#include "zub/zubipctransport.h"
#include "zub/zublog.h"
#include "zub/zubroot.h"
#include "zubeng/work.h"
#include "zubeng/workqueue.h"

namespace {

// One request on the work queue, as the engine's intake queues it: control
// files first (10), then every other caller (20).
class CBenchIpcWork : public CWork {
 public:
  explicit CBenchIpcWork(const XZUBIPCREQUESTMSG& msg)
      : CWork(msg.dwMsgId == IPC_VFS_REQUEST ? 10 : 20), m_xMsg(msg) {}
  ~CBenchIpcWork() override {
    if (!m_bServed) ZUBIPC_RejectRequest(&m_xMsg, ERR_LOCK);  // dropped unrun: wake the client
  }
  const char* Name() const override { return "CBenchIpcWork"; }
  void Dump(void*) const override {}
  uint32_t DoWork() override {
    // Answered or not, the server has done what can be done for the client.
    ZUBIPC_ExecuteIPC(&m_xMsg);
    m_bServed = true;
    return ERR_SUCCESS;
  }

 private:
  XZUBIPCREQUESTMSG m_xMsg;
  bool m_bServed = false;
};

void Consumer(long channel) {
  for (;;) {
    XZUBIPCREQUESTMSG msg;
    if (ZUBIPC_ReadRequestMsg(&msg, static_cast<int>(channel)) != ERR_SUCCESS) continue;
    if (msg.dwVersion != ZUBIPC_PROTOCOL_VERSION) {
      ZUBIPC_RejectRequest(&msg, ERR_INVALID_VERSION);
      continue;
    }
    CWork* work = new CBenchIpcWork(msg);
    if (!g_cxWorkQueue.AddWork(work)) work->Destroy(true);
  }
}

void PingPongPartner(int id) {
  struct sembuf take = {0, -1, 0}, give = {1, 1, 0};
  while (semop(id, &take, 1) == 0 && semop(id, &give, 1) == 0) {
  }
}

void Quiet(int priority, const char* line, void*) {
  if (priority <= LOG_ERR) std::fprintf(stderr, "ipc_bench_zubd: %s\n", line);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return 2;
  const bool partnersOnly = argc > 5 && std::strcmp(argv[5], "--partners-only") == 0;
  ZUBLIB_SetLogHook(Quiet, nullptr);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  ipcfloor::CGlobals floor;
  floor.nSetId = std::atoi(argv[3]);
  floor.nSegmentId = std::atoi(argv[4]);
  std::thread(PingPongPartner, std::atoi(argv[2])).detach();
  std::thread(ipcfloor::Serve, floor, ZUBIPC_CHANNEL_VFS, uint64_t{ipcbench::kResponseSize}).detach();

  std::string pidFile = zub::RootPath("/var/run/zubd.pid");
  if (!partnersOnly) {
    if (!dlopen((std::string(argv[1]) + "/libzubvfs.so").c_str(), RTLD_NOW | RTLD_GLOBAL)) {
      std::fprintf(stderr, "%s\n", dlerror());
      return 1;
    }
    FILE* f = std::fopen(pidFile.c_str(), "w");
    if (!f) {
      std::perror(pidFile.c_str());
      return 1;
    }
    std::fprintf(f, "%d", getpid());
    std::fclose(f);
    struct group* gr = getgrgid(getgid());
    if (!g_cxWorkQueue.Init() || ZUBIPC_StartServer(Consumer, gr ? gr->gr_name : "root") != 0 ||
        !ZUBIPC_IsSemaphoreSetCreated(g_xIpcKey)) {
      std::fprintf(stderr, "ipc_bench_zubd: the IPC server did not start\n");
      return 1;
    }
  }
  std::printf("ready\n");
  std::fflush(stdout);
  int sig;
  sigwait(&stop, &sig);
  if (!partnersOnly) {
    ZUBIPC_StopServer();
    g_cxWorkQueue.Deinit();
    unlink(pidFile.c_str());
  }
  return 0;
}
