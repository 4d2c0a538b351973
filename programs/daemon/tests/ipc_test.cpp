// The daemon serving IPC: a client (this process, through libzubipc_client)
// asks a running zubd of a stand-in cluster for its connections (message 0),
// its cluster data (1) and a user's rights (7); control-file requests (6)
// overtake queued queries; requests of another version or malformed ones
// are answered at once, and the daemon goes on serving.
//
// The test runs in the private installation root of ipctestenv (whose
// daemon program file gives a key of its own), which becomes the node's root.
#include <dirent.h>
#include <signal.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "daemonnode.h"
#include "ipctestenv.h"
#include "rawpost.h"
#include "vek/veksimtest.h"
#include "zub/zuberror.h"
#include "zub/zubipcclient.h"
#include "zub/zubipctransport.h"
#include "zub/zubrecordops.h"
#include "zubdir/zubdir.h"
#include "zubtest/zubipckey.h"
#include "zubtest/zubprocess.h"
#include "zubtest/zubtest.h"

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

using daemontest::Zubd;

// Whether a file whose name begins with `prefix` lies in `folder`.
bool HasFile(const std::string& folder, const std::string& prefix) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return false;
  bool found = false;
  while (dirent* e = readdir(dir))
    if (std::string(e->d_name).compare(0, prefix.size(), prefix) == 0) found = true;
  closedir(dir);
  return found;
}

const char kAdmin[] = "cn=zubadmin,ou=users,o=tarvex";
const char kGuest[] = "cn=guest,ou=users,o=tarvex";

// The peers of the cluster object, in the order of its attribute values:
// this cluster's own entry first. clusB and clusC have stored credentials.
struct XPeer {
  const char* name;
  const char* address;
  const char* user;  // null: no stored credentials
};
// The own entry carries the cluster's address (the simulator's), which the
// master node's upkeep of its own entry leaves as it is.
const XPeer kPeers[] = {
    {"clusA", "10.1.2.3", nullptr},
    {"clusB", "10.0.0.2", "adminB"},
    {"clusC", "https://10.0.0.3:5989", "cn=admin,o=clusC"},
};

using zubtest::Hex;

// Records of the base library, released whatever way a test ends.
struct XClusterData {
  _XZUBCLUSTERDATA* p = ZUBLIB_AllocClusterData();
  ~XClusterData() { ZUBLIB_FreeClusterData(p); }
};
struct XConnections {
  _XZUBPEERCONNECTIONS* p = ZUBLIB_AllocPeerConnections();
  ~XConnections() { ZUBLIB_FreePeerConnections(p, 1); }
};

// A node of a stand-in cluster whose directory holds an enabled cluster
// object with three peers, and zubd started on it.
class DaemonIpc : public daemontest::DaemonNode {
 protected:
  DaemonIpc() : DaemonNode("zubdipc") {}

  // The cluster object: enabled with revision 3, the peers, credentials for
  // the peers that have a user, and the settings (the admin group and
  // `moreSettings`).
  void WriteClusterObject(const std::string& moreSettings = "") {
    std::string ldif = "dn: " + dir_.Get("ZUBDIR_CLUSTER_DN") +
                       "\nchangetype: modify\nadd: objectClass\nobjectClass: vEKZUBCluster\n-\n"
                       "replace: vEKZUBRevision\nvEKZUBRevision: 3\n-\nreplace: vEKZUBPeers\n";
    for (const XPeer& p : kPeers)
      ldif += zubdir::LdifValue("vEKZUBPeers", std::string("<peer><cluster>") + p.name +
                                                   "</cluster><address>" + p.address +
                                                   "</address></peer>");
    ldif += "-\nreplace: vEKZUBPeerAuth\n";
    for (const XPeer& p : kPeers) {
      if (!p.user) continue;
      // User name, a zero byte, password, a zero byte; protected with the
      // node's machine key, as the control files store them.
      std::string plain = std::string(p.user) + '\0' + "secret-" + p.name + '\0';
      zubtest::XRun r = zubtest::RunProgram(
          {zubtest::BuildDir() + "/tests/secret_tool", "protect", "4", Hex(plain)},
          {"ZUB_ROOT=" + root_});
      ASSERT_EQ(r.status, 0) << r.err;
      ldif += zubdir::LdifValue("vEKZUBPeerAuth", std::string("<credentials><cluster>") + p.name +
                                                      "</cluster><blob>" +
                                                      r.out.substr(0, r.out.find('\n')) +
                                                      "</blob></credentials>");
    }
    ldif += "-\nreplace: vEKZUBSettings\n" +
            zubdir::LdifValue("vEKZUBSettings", zubtest::AdminGroupSettings(moreSettings)) + "-\n";
    std::string out;
    ASSERT_TRUE(dir_.Apply(ldif, &out)) << out;
  }

  // Starts zubd and waits until it answers message 0 and its status engine
  // holds the cluster.
  void StartDaemon() {
    ASSERT_TRUE(StartZubd());
    ASSERT_TRUE(zubtest::WaitFor(
        [this] {
          XConnections list;
          return ZUBIPC_SendEx(IPC_GET_CONNECTIONS, list.p, sizeof *list.p, list.p, sizeof *list.p, 0,
                               5) == ERR_SUCCESS;
        },
        30000))
        << "zubd does not answer message 0";
    EXPECT_TRUE(zubtest::WaitFor(
        [this] {
          XClusterData data;
          return ZUBIPC_SendEx(IPC_GET_CLUSTER_DATA, data.p, sizeof *data.p, data.p, sizeof *data.p, 0,
                               5) == ERR_SUCCESS;
        },
        10000))
        << "the status engine holds no cluster";
  }
  bool Alive() const { return pid_ > 0 && zubtest::WaitExit(pid_, 0) == -2; }

  // Message 7 for a user: the status, the rights into *rights.
  static uint32_t Privileges(const char* user, uint32_t* rights, long timeout = 10) {
    char dn[257] = {};
    std::snprintf(dn, sizeof dn, "%s", user);
    *rights = 0xFFFFFFFFu;
    return ZUBIPC_SendEx(IPC_GET_USER_PRIVILEGES, dn, std::strlen(dn), rights, sizeof *rights, 0,
                         timeout);
  }
};

// Message 1 gives the cached cluster with its peers and their states;
// message 0 the same peers with their stored users (state 2 for the one
// without credentials, the cached state for the others); message 7 the
// rights the directory grants the administrator and the guest.
TEST_F(DaemonIpc, QueriesAnsweredFromCacheAndDirectory) {
  WriteClusterObject();
  StartDaemon();

  // The peer statuses come with the status engine's first refresh, 30
  // seconds after the node joined.
  XClusterData data;
  ASSERT_TRUE(zubtest::WaitFor(
      [&] {
        EXPECT_EQ(ZUBIPC_Send(IPC_GET_CLUSTER_DATA, data.p, sizeof *data.p), 0u);
        size_t n = 0;
        for (const _XZUBPEERSTATUS* s = data.p->pPeerStatus; s; s = s->pNext) ++n;
        return n == 3;
      },
      45000));
  EXPECT_STREQ(data.p->xCluster.szName, "clusA");
  EXPECT_EQ(uint32_t{data.p->xCluster.dwRevision}, 3u);
  EXPECT_EQ(data.p->xCluster.dwFlags & 1u, 1u) << "enabled";
  std::vector<std::string> peers;
  for (const _XZUBPEER* p = data.p->xCluster.pPeers; p; p = p->pNext)
    peers.push_back(std::string(p->szName) + " " + p->szAddress);
  std::sort(peers.begin(), peers.end());
  EXPECT_EQ(peers, (std::vector<std::string>{"clusA 10.1.2.3", "clusB 10.0.0.2",
                                             "clusC https://10.0.0.3:5989"}));
  std::map<std::string, uint32_t> cached;
  for (const _XZUBPEERSTATUS* s = data.p->pPeerStatus; s; s = s->pNext) cached[s->szName] = s->dwState;

  XConnections list;
  ASSERT_EQ(ZUBIPC_Send(IPC_GET_CONNECTIONS, list.p, sizeof *list.p), 0u);
  size_t i = 0;
  for (const _XZUBCONNECTION* c = list.p->pConnections; c; c = c->pNext, ++i) {
    ASSERT_LT(i, 3u);
    const XPeer& want = kPeers[i];
    EXPECT_STREQ(c->szName, want.name);
    EXPECT_STREQ(c->szAddress, want.address);
    EXPECT_STREQ(c->szUser, want.user ? want.user : "") << want.name;
    if (want.user) {
      EXPECT_EQ(c->dwState, cached[want.name]) << want.name << ": the status engine's state";
    } else {
      EXPECT_EQ(c->dwState, 2u) << want.name << ": no stored credentials";
    }
  }
  EXPECT_EQ(i, 3u);

  uint32_t rights = 0;
  EXPECT_EQ(Privileges(kAdmin, &rights), 0u);
  EXPECT_EQ(rights & 6u, 6u) << "read and write for the administrators' member";
  EXPECT_EQ(Privileges(kGuest, &rights), 0u);
  EXPECT_EQ(rights, 0u);
}

// Message 0 as lines "name address user state", in the list's order; the
// status into *status.
std::vector<std::string> ListedConnections(uint32_t* status) {
  XConnections list;
  *status = ZUBIPC_SendEx(IPC_GET_CONNECTIONS, list.p, sizeof *list.p, list.p, sizeof *list.p, 0, 10);
  std::vector<std::string> lines;
  for (const _XZUBCONNECTION* c = list.p->pConnections; c; c = c->pNext)
    lines.push_back(std::string(c->szName) + " " + c->szAddress + " " + c->szUser + " " +
                    std::to_string(c->dwState));
  return lines;
}

// A full temporary folder on the node fails every request to the directory
// before the directory is asked: what the peers' status queries need (the
// cluster, its peers with their users and states, the resources, the rights
// of a user the directory answered before) is still answered, from memory.
// A user the directory never answered for is not let in. A missing folder
// (a file in its place) fails the daemon's temporary files for real.
TEST_F(DaemonIpc, AFullTemporaryFolderLeavesThePeersQueriesAnswered) {
  WriteClusterObject();
  StartDaemon();
  uint32_t status = 1;
  const std::vector<std::string> before = ListedConnections(&status);
  ASSERT_EQ(status, 0u);
  ASSERT_EQ(before.size(), 3u);
  uint32_t rights = 0, rightsBefore = 0;
  ASSERT_EQ(Privileges(kAdmin, &rightsBefore), 0u);
  ASSERT_EQ(rightsBefore & 6u, 6u);
  _XZUBRESOURCEDATA* resources = ZUBLIB_AllocResourceData();
  const uint32_t resourcesBefore =
      ZUBIPC_SendEx(IPC_GET_RESOURCE_DATA, resources, sizeof *resources, resources, sizeof *resources, 0, 10);
  ZUBLIB_FreeResourceData(resources, 1);

  const std::string tmp = root_ + "/tmp";
  ASSERT_EQ(rename(tmp.c_str(), (tmp + ".away").c_str()), 0);
  std::ofstream(tmp) << "not a folder";

  EXPECT_EQ(ListedConnections(&status), before);
  EXPECT_EQ(status, 0u);
  XClusterData data;
  EXPECT_EQ(ZUBIPC_SendEx(IPC_GET_CLUSTER_DATA, data.p, sizeof *data.p, data.p, sizeof *data.p, 0, 10), 0u);
  EXPECT_STREQ(data.p->xCluster.szName, "clusA");
  resources = ZUBLIB_AllocResourceData();
  EXPECT_EQ(ZUBIPC_SendEx(IPC_GET_RESOURCE_DATA, resources, sizeof *resources, resources, sizeof *resources, 0, 10),
            resourcesBefore);
  ZUBLIB_FreeResourceData(resources, 1);
  EXPECT_EQ(Privileges(kAdmin, &rights), 0u);
  EXPECT_EQ(rights, rightsBefore);
  EXPECT_EQ(Privileges(kGuest, &rights), uint32_t{ERR_DIRECTORY_READ});
  EXPECT_NE(Output().find("Cannot create temporary file " + tmp + "/.zubd_dsml_t"), std::string::npos);

  // Space again: the directory answers again.
  ASSERT_EQ(unlink(tmp.c_str()), 0);
  ASSERT_EQ(rename((tmp + ".away").c_str(), tmp.c_str()), 0);
  EXPECT_EQ(Privileges(kGuest, &rights), 0u);
  EXPECT_EQ(ListedConnections(&status), before);
  EXPECT_TRUE(Alive());
}

// A request posted by hand without waiting for its answer; its objects go
// with it.
class CPendingRequest {
 public:
  CPendingRequest(uint32_t id, const std::string& data, int channel) {
    EXPECT_EQ(ZUBIPC_UniqueKey(&m_key), 0u);
    EXPECT_EQ(ZUBIPC_CreateSemaphoreSet(m_key, 1, 0), 0u);
    EXPECT_EQ(ZUBIPC_CreateSegment(m_key, data.size()), 0u);
    EXPECT_EQ(ZUBIPC_SharedMemoryWrite(m_key, data.size(), data.data(), 0), 0u);
    XZUBIPCREQUESTMSG msg = {ZUBIPC_PROTOCOL_VERSION, id, data.size(), m_key, 0};
    EXPECT_EQ(ZUBIPC_WriteRequestMsg(&msg, channel, 10), 0u);
  }
  ~CPendingRequest() {
    ZUBIPC_DeleteSemaphoreSet(m_key);
    ZUBIPC_DeleteSegment(m_key);
  }
  // The daemon has raised the response semaphore.
  bool Answered() const {
    int id = semget(m_key, 0, 0);
    return id != -1 && semctl(id, 0, GETVAL) > 0;
  }

 private:
  int32_t m_key = 0;
};

// One priority worker only, kept busy by a message 7 whose directory
// request hangs (slapd stopped with SIGSTOP): three message 1 requests
// queued before a control-file request are answered after it once the
// directory answers again. The order is read at the response semaphores.
TEST_F(DaemonIpc, ControlFileRequestOvertakesQueuedQueries) {
  WriteClusterObject(
      "<initialPriorityThreads>1</initialPriorityThreads>"
      "<minimumPriorityThreads>1</minimumPriorityThreads>"
      "<maximumPriorityThreads>1</maximumPriorityThreads>");
  StartDaemon();
  const pid_t slapd = static_cast<pid_t>(std::atol(dir_.Get("ZUBDIR_PID").c_str()));
  ASSERT_GT(slapd, 0);
  ASSERT_EQ(kill(slapd, SIGSTOP), 0);
  struct XResume {
    pid_t pid;
    ~XResume() { kill(pid, SIGCONT); }
  } resume{slapd};

  std::thread blocker([] {
    uint32_t rights;
    Privileges(kAdmin, &rights, 60);
  });
  // The worker serves it once the request file of the directory gateway's
  // extended operation (the rights) is there.
  EXPECT_TRUE(zubtest::WaitFor([this] { return HasFile(root_ + "/tmp", ".zubd_dsml_t3-"); }, 10000));

  std::string cluster(480, '\0');
  cluster[0] = static_cast<char>(0xE0);  // size tag 480
  cluster[1] = 0x01;
  const std::string param = "Manage", body = "<zubRequest><zubManage><refresh/></zubManage></zubRequest>";
  std::string vfs(8, '\0');
  vfs[0] = static_cast<char>(param.size());
  vfs[4] = static_cast<char>(body.size());
  vfs += param + body;
  std::vector<std::unique_ptr<CPendingRequest>> requests;
  for (int n = 0; n < 3; ++n)
    requests.push_back(std::make_unique<CPendingRequest>(IPC_GET_CLUSTER_DATA, cluster, 0));
  requests.push_back(std::make_unique<CPendingRequest>(IPC_VFS_REQUEST, vfs, 1));
  const std::vector<std::string> names = {"query 1", "query 2", "query 3", "control file"};
  // The consumers queue what they take at once.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (const auto& r : requests) EXPECT_FALSE(r->Answered()) << "served past the busy worker";

  // Answers stay, so an answer seen before a later look finds another one
  // missing was given first. Each pass looks at the requests in the reverse
  // of the expected order: a request seen answered while one that should
  // come before it is seen unanswered afterwards is out of order.
  kill(slapd, SIGCONT);
  std::set<std::string> outOfOrder;
  bool all = false;
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (!all && Clock::now() < deadline) {
    bool answered[4];
    for (int i = 2; i >= 0; --i) answered[i] = requests[i]->Answered();
    answered[3] = requests[3]->Answered();
    all = true;
    for (int i = 0; i < 3; ++i) {
      all = all && answered[i];
      if (answered[i] && !answered[3]) outOfOrder.insert(names[i] + " before the control file");
      for (int j = 0; j < i; ++j)
        if (answered[i] && !answered[j]) outOfOrder.insert(names[i] + " before " + names[j]);
    }
    all = all && answered[3];
  }
  blocker.join();
  EXPECT_TRUE(all) << "not every request was answered";
  EXPECT_EQ(outOfOrder, std::set<std::string>{});
}

// Requests posted by hand, as a faulty or hostile client could.
class DaemonRawIpc : public DaemonIpc {
 protected:
  // The message with the data's size, waiting up to `seconds` for the
  // answer.
  uint32_t Post(uint32_t version, uint32_t id, const std::string& data, XZUBIPCRESPONSEMSG* header,
                int channel = 0, long seconds = 5) {
    return ipctest::PostRaw({version, id, data.size(), 0, 0}, data, header, channel, seconds);
  }
};

// A client of another protocol version learns so at once, not after its
// time-out.
TEST_F(DaemonRawIpc, WrongVersionAnsweredAtOnce) {
  WriteClusterObject();
  StartDaemon();
  std::string cluster(480, '\0');
  cluster[0] = static_cast<char>(0xE0);  // size tag 480
  cluster[1] = 0x01;
  for (int channel : {0, 1}) {
    XZUBIPCRESPONSEMSG header = {};
    auto t0 = Clock::now();
    EXPECT_EQ(Post(9, IPC_GET_CLUSTER_DATA, cluster, &header, channel), 0u) << channel;
    EXPECT_LT(Since(t0), 1.0) << channel;
    EXPECT_EQ(header.dwStatus, uint32_t{ERR_INVALID_VERSION}) << channel;
  }
  EXPECT_NE(Output().find("IpcConsumer(103.r862): Problem handling ipc request : 1017"),
            std::string::npos);
}

// Malformed requests are each answered with an error, or cost nothing when
// nobody waits for them; the daemon serves well-formed requests afterwards.
TEST_F(DaemonRawIpc, KeepsServingAfterMalformedRequests) {
  WriteClusterObject();
  StartDaemon();
  std::string cluster(480, '\0');
  cluster[0] = static_cast<char>(0xE0);
  cluster[1] = 0x01;
  const std::string badVfs = std::string("\xFF\xFF\xFF\x7F\x01\0\0\0", 8) + "Manage";
  struct Case {
    const char* what;
    uint32_t id;
    std::string data;
    int channel;
    bool refused;  // else served (a name cut to its field is a name)
  } cases[] = {
      {"unknown message", 77, cluster, 0, true},
      {"no request data", IPC_GET_CLUSTER_DATA, "", 0, true},
      {"record cut short", IPC_GET_CLUSTER_DATA, cluster.substr(0, 100), 0, true},
      {"record without its tag", IPC_GET_CLUSTER_DATA, std::string(480, '\0'), 0, false},
      {"connections without tag", IPC_GET_CONNECTIONS, std::string(16, '\0'), 0, true},
      {"name without terminator", IPC_GET_USER_PRIVILEGES, std::string(257, 'x'), 0, false},
      {"lengths beyond the data", IPC_VFS_REQUEST, badVfs, 1, true},
      {"garbage", IPC_GET_RESOURCE_DATA, std::string(608, '\xFF'), 0, true},
  };
  for (const Case& c : cases) {
    XZUBIPCRESPONSEMSG header = {};
    auto t0 = Clock::now();
    uint32_t e = Post(ZUBIPC_PROTOCOL_VERSION, c.id, c.data, &header, c.channel);
    EXPECT_LT(Since(t0), 2.0) << c.what << ": the client waited for its time-out";
    EXPECT_NE(e, uint32_t{ERR_TIMEOUT}) << c.what;
    if (e == 0 && c.refused) {
      EXPECT_NE(header.dwStatus, 0u) << c.what;
    }
  }
  // A request whose objects do not exist: nobody to answer.
  XZUBIPCREQUESTMSG ghost = {ZUBIPC_PROTOCOL_VERSION, IPC_GET_CLUSTER_DATA, 480, 0x5A5A5A5A, 0};
  EXPECT_EQ(ZUBIPC_WriteRequestMsg(&ghost, 0, 5), 0u);

  ASSERT_TRUE(Alive()) << "zubd ended";
  XConnections list;
  EXPECT_EQ(ZUBIPC_SendEx(IPC_GET_CONNECTIONS, list.p, sizeof *list.p, list.p, sizeof *list.p, 0, 10), 0u);
  EXPECT_NE(list.p->pConnections, nullptr);
  XClusterData data;
  EXPECT_EQ(ZUBIPC_SendEx(IPC_GET_CLUSTER_DATA, data.p, sizeof *data.p, data.p, sizeof *data.p, 0, 10), 0u);
  EXPECT_STREQ(data.p->xCluster.szName, "clusA");
  EXPECT_TRUE(Alive());
}

}  // namespace
