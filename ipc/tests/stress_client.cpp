// A client process of the concurrency test: `threads` threads each send
// `count` requests of messages 1, 2, 6 and 7 over both channels and check
// that every answer is the one for their own request.
//   ipc_stress_client <threads> <count>
// Prints "tid <id>" for every thread that sent, and one line per wrong answer
// (exit status 1 then).
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fakes/fakecontrol.h"
#include "zub/zubipcclient.h"
#include "zub/zubrecordops.h"

namespace {

std::mutex g_hOut;
std::atomic<int> g_nErrors{0};

// The mutex keeps lines from different threads apart.
void Report(const std::string& line) {
  std::lock_guard<std::mutex> lock(g_hOut);
  std::printf("%s\n", line.c_str());
  // stdout is fully buffered when it is a pipe, so each line is flushed for a parent that reads it
  // as it comes.
  std::fflush(stdout);
}

void Fail(const std::string& what) {
  ++g_nErrors;
  Report("error: " + what);
}

// The record goes out and comes back in place; the fake must return the same name, revision n+100
// and n peers, the first of them named <id>-peer0.
void ClusterData(const std::string& id, unsigned n, int channel) {
  _XZUBCLUSTERDATA* cd = ZUBLIB_AllocClusterData();
  std::snprintf(cd->xCluster.szName, sizeof cd->xCluster.szName, "%s", id.c_str());
  cd->xCluster.dwRevision = n;
  uint32_t e = ZUBIPC_SendEx(IPC_GET_CLUSTER_DATA, cd, sizeof *cd, cd, sizeof *cd, channel, 10);
  unsigned peers = 0;
  for (const _XZUBPEER* p = cd->xCluster.pPeers; p; p = p->pNext) ++peers;
  if (e != 0) Fail(id + ": status " + std::to_string(e));
  else if (id != cd->xCluster.szName || cd->xCluster.dwRevision != n + 100 || peers != n ||
           (n && id + "-peer0" != cd->xCluster.pPeers->szName))
    Fail(id + ": cluster data of " + cd->xCluster.szName);
  ZUBLIB_FreeClusterData(cd);
}

// Sent on channel 1; the answer must be a single record (pNext null) whose first peer is named
// rp1-<id>.
void ResourceData(const std::string& id, int channel) {
  _XZUBRESOURCEDATA* rd = ZUBLIB_AllocResourceData();
  std::snprintf(rd->xResource.szName, sizeof rd->xResource.szName, "%s", id.c_str());
  uint32_t e = ZUBIPC_SendEx(IPC_GET_RESOURCE_DATA, rd, sizeof *rd, rd, sizeof *rd, channel, 10);
  if (e != 0) Fail(id + ": status " + std::to_string(e));
  else if (id != rd->xResource.szName || rd->pNext || !rd->xResource.pPeers ||
           "rp1-" + id != rd->xResource.pPeers->szName)
    Fail(id + ": resource data of " + rd->xResource.szName);
  ZUBLIB_FreeResourceData(rd, 1);
}

void Vfs(const std::string& id) {
  char param[] = "Manage";
  std::string data = "<zubRequest id=\"" + id + "\"/>";
  // Both lengths count the terminating NUL.
  XVFSREQUEST request = {sizeof param, static_cast<uint32_t>(data.size() + 1), param, &data[0]};
  XVFSRESPONSE response = {};
  uint32_t e = ZUBIPC_SendEx(IPC_VFS_REQUEST, &request, sizeof request, &response, sizeof response,
                             ZUBIPC_CHANNEL_VFS, 10);
  if (e != 0) Fail(id + ": status " + std::to_string(e));
  else if (!response.pszText || fakeipc::VfsReply("Manage", data) != response.pszText)
    Fail(id + ": reply " + (response.pszText ? response.pszText : "(none)"));
  // pszText starts null from the `= {}` initializer, so free has nothing to do when no reply came.
  std::free(response.pszText);
}

void Privileges(const std::string& id, int channel) {
  // The name is sent without its terminating NUL, dn.size() bytes.
  std::string dn = "cn=" + id + ",o=zub";
  uint32_t privileges = 0;
  uint32_t e = ZUBIPC_SendEx(IPC_GET_USER_PRIVILEGES, &dn[0], dn.size(), &privileges,
                             sizeof privileges, channel, 10);
  if (e != 0) Fail(id + ": status " + std::to_string(e));
  else if (privileges != fakeipc::PrivilegesOf(dn.c_str())) Fail(id + ": privileges");
}

void Thread(int index, int count) {
  // The tid is printed before any request, so a parent knows every thread's id even if it kills
  // the process mid-request.
  Report("tid " + std::to_string(gettid()));
  for (int i = 0; i < count; ++i) {
    // The id is unique per process, thread and iteration, so an answer meant for another request
    // shows up as a mismatch.
    std::string id = "p" + std::to_string(getpid()) + "t" + std::to_string(index) + "i" + std::to_string(i);
    // Offsetting by the index mixes the messages: at i=0, thread 0 sends cluster data, thread 1
    // VFS, thread 2 privileges and thread 3 resource data.
    switch ((i + index) % 4) {
      case 0: ClusterData(id, static_cast<unsigned>(i % 4), 0); break;
      case 1: Vfs(id); break;
      // Privilege requests alternate between channels 0 and 1.
      case 2: Privileges(id, i % 2); break;
      case 3: ResourceData(id, 1); break;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The defaults are 8 threads and 20 requests each; atoi returns 0 for text that is not a number,
  // which means no threads or no requests.
  int threads = argc > 1 ? std::atoi(argv[1]) : 8;
  int count = argc > 2 ? std::atoi(argv[2]) : 20;
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) pool.emplace_back(Thread, t, count);
  for (auto& t : pool) t.join();
  return g_nErrors ? 1 : 0;
}
