// Server side of the IPC benchmark: the IPC server (its consumers serve each
// request at once, without a work queue), a raw semaphore ping-pong partner
// and a Unix-domain socket partner, all in this one process.
//   ipc_bench_zubd <handler folder> <semaphore key> <socket name>
#include <dlfcn.h>
#include <grp.h>
#include <signal.h>
#include <sys/sem.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "ipcmessages.h"
#include "zub/zubipcserver.h"
#include "zub/zubipctransport.h"
#include "zub/zubroot.h"

namespace {

void Consumer(long channel) {
  for (;;) {
    XZUBIPCREQUESTMSG msg;
    if (ZUBIPC_ReadRequestMsg(&msg, static_cast<int>(channel)) == 0) ZUBIPC_ExecuteIPC(&msg);
  }
}

void SemaphorePartner(int id) {
  struct sembuf take = {0, -1, 0}, give = {1, 1, 0};
  while (semop(id, &take, 1) == 0 && semop(id, &give, 1) == 0) {
  }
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

// The response bytes of message 1 as the server half makes them.
std::string ClusterResponse() {
  std::unique_ptr<CIpcBase> m(CIpcBase::Factory(IPC_GET_CLUSTER_DATA));
  std::string request(480, '\0');
  uint64_t tag = 480;
  std::memcpy(&request[0], &tag, 8);
  std::memcpy(&request[20], "bench", 5);
  m->Serialize(CIpcBase::BUFFER_TO_REQUEST, &request[0], request.size());
  (*m)(dlsym(RTLD_DEFAULT, "ZUBSDK_GetClusterData"));
  std::string response(m->GetResponseSize(), '\0');
  m->Serialize(CIpcBase::RESPONSE_TO_BUFFER, &response[0], response.size());
  return response;
}

void SocketPartner(int listener, std::string response) {
  int fd = accept(listener, nullptr, nullptr);
  char request[480];
  while (ReadAll(fd, request, sizeof request))
    if (write(fd, response.data(), response.size()) != static_cast<ssize_t>(response.size())) break;
  close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  if (!dlopen((std::string(argv[1]) + "/libzubeng.so").c_str(), RTLD_NOW | RTLD_GLOBAL)) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  std::string pid = zub::RootPath("/var/run");
  mkdir(pid.c_str(), 0755);
  FILE* f = std::fopen((pid + "/zubd.pid").c_str(), "w");
  std::fprintf(f, "%d", getpid());
  std::fclose(f);

  int semId = semget(std::atoi(argv[2]), 2, 0);
  int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  struct sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path + 1, sizeof addr.sun_path - 1, "%s", argv[3]);
  socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + std::strlen(argv[3]));
  if (semId < 0 || bind(listener, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(listener, 1) != 0) {
    std::perror("ipc_bench_zubd");
    return 1;
  }
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  std::thread(SemaphorePartner, semId).detach();
  std::thread(SocketPartner, listener, ClusterResponse()).detach();
  struct group* gr = getgrgid(getgid());
  if (ZUBIPC_StartServer(Consumer, gr ? gr->gr_name : "root") != 0) return 1;
  std::printf("ready\n");
  std::fflush(stdout);
  int sig;
  sigwait(&stop, &sig);
  ZUBIPC_StopServer();
  unlink((pid + "/zubd.pid").c_str());
  return 0;
}
