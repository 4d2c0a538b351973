// The bare IPC server of the benchmark: the IPC server library with a
// consumer that serves each request itself, at once (no work queue, no
// engine), and the handler library of this folder loaded as libzubeng.so.
//   bench_bare_zubd <handler folder>      (ZUB_ROOT: its installation root)
// Prints "ready" once it serves; ends on SIGTERM.
#include <dlfcn.h>
#include <grp.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "zub/zuberror.h"
#include "zub/zubipcserver.h"
#include "zub/zubipctransport.h"
#include "zub/zubproc.h"

namespace {

void Consumer(long channel) {
  for (;;) {
    XZUBIPCREQUESTMSG msg;
    if (ZUBIPC_ReadRequestMsg(&msg, static_cast<int>(channel)) == ERR_SUCCESS) ZUBIPC_ExecuteIPC(&msg);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  // Loaded first under its file name, so that the server's binding by name
  // finds it.
  if (!dlopen((std::string(argv[1]) + "/libzubeng.so").c_str(), RTLD_NOW | RTLD_GLOBAL)) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  if (ZUBLIB_CreatePidFile() != 0) return 1;
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  const struct group* g = getgrgid(getgid());
  if (ZUBIPC_StartServer(Consumer, g ? g->gr_name : "root") != ERR_SUCCESS) return 1;
  std::printf("ready\n");
  std::fflush(stdout);
  int sig;
  sigwait(&stop, &sig);
  ZUBIPC_StopServer();
  ZUBLIB_RemovePidFile();
  return 0;
}
