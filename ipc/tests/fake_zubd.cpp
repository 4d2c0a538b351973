// A small daemon for the IPC tests: it loads the fake handler libraries
// (built as libzubeng.so and libzubvfs.so in a folder of their own), writes
// the pid file under $ZUB_ROOT, starts the IPC server and serves requests on
// a few worker threads the way the engine does, until SIGTERM.
//   fake_zubd <fake library folder> [--silent]
// --silent takes requests and never answers them. Prints "ready" once it
// serves and "stopped <milliseconds the server stop took>" at the end.
#include <dlfcn.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zub/zuberror.h"
#include "zub/zubipcserver.h"
#include "zub/zubipctransport.h"
#include "zub/zublog.h"
#include "zub/zubroot.h"

namespace {

bool g_bSilent = false;

// The work queue: the consumers only queue, workers serve.
std::mutex g_hMutex;
std::condition_variable g_hWake;
std::deque<XZUBIPCREQUESTMSG> g_xQueue;
bool g_bStopping = false;

void Worker() {
  for (;;) {
    XZUBIPCREQUESTMSG msg;
    {
      std::unique_lock<std::mutex> lock(g_hMutex);
      g_hWake.wait(lock, [] { return g_bStopping || !g_xQueue.empty(); });
      if (g_xQueue.empty()) return;
      msg = g_xQueue.front();
      g_xQueue.pop_front();
    }
    ZUBIPC_ExecuteIPC(&msg);
  }
}

void Consumer(long channel) {
  for (;;) {
    XZUBIPCREQUESTMSG msg;
    if (ZUBIPC_ReadRequestMsg(&msg, static_cast<int>(channel)) != ERR_SUCCESS) {
      usleep(100 * 1000);
      continue;
    }
    if (g_bSilent) continue;
    if (msg.dwVersion != ZUBIPC_PROTOCOL_VERSION) {
      ZUBIPC_RejectRequest(&msg, ERR_INVALID_VERSION);
      continue;
    }
    std::lock_guard<std::mutex> lock(g_hMutex);
    g_xQueue.push_back(msg);
    g_hWake.notify_one();
  }
}

void LogToStderr(int priority, const char* line, void*) {
  std::fprintf(stderr, "fake_zubd[%d] <%d> %s\n", getpid(), priority, line);
}

void MakeDirs(const std::string& path) {
  for (size_t pos = 1; (pos = path.find('/', pos)) != std::string::npos; ++pos)
    mkdir(path.substr(0, pos).c_str(), 0755);
}

bool WritePidFile() {
  std::string path = zub::RootPath("/var/run/zubd.pid");
  MakeDirs(path);
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  std::fprintf(f, "%d", getpid());
  return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <fake library folder> [--silent]\n", argv[0]);
    return 2;
  }
  g_bSilent = argc > 2 && std::strcmp(argv[2], "--silent") == 0;
  ZUBLIB_SetLogHook(LogToStderr, nullptr);

  for (const char* name : {"libzubeng.so", "libzubvfs.so"}) {
    std::string path = std::string(argv[1]) + "/" + name;
    if (!dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL)) {
      std::fprintf(stderr, "fake_zubd: %s\n", dlerror());
      return 1;
    }
  }
  if (!WritePidFile()) {
    std::perror("fake_zubd: pid file");
    return 1;
  }

  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  std::vector<std::thread> workers;
  for (int i = 0; i < 4; ++i) workers.emplace_back(Worker);
  struct group* gr = getgrgid(getgid());
  uint32_t e = ZUBIPC_StartServer(Consumer, gr ? gr->gr_name : "root");
  if (e != ERR_SUCCESS) {
    std::fprintf(stderr, "fake_zubd: server start failed: %u\n", e);
  } else {
    std::printf("ready\n");
    std::fflush(stdout);
    int sig;
    sigwait(&stop, &sig);
  }

  auto t0 = std::chrono::steady_clock::now();
  ZUBIPC_StopServer();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
  {
    std::lock_guard<std::mutex> lock(g_hMutex);
    g_bStopping = true;
    g_hWake.notify_all();
  }
  for (auto& t : workers) t.join();
  unlink(zub::RootPath("/var/run/zubd.pid").c_str());
  std::printf("stopped %lld\n", static_cast<long long>(ms.count()));
  std::fflush(stdout);
  return e == ERR_SUCCESS ? 0 : 1;
}
