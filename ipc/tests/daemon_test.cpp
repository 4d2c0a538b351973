// Clients against the test daemon (fake_zubd), each case with its own root
// and keys (support/ipctestenv.h).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fakes/fakecontrol.h"
#include "foreignobjects.h"
#include "ipctestenv.h"
#include "rawpost.h"
#include "requestproof.h"
#include "transport_internal.h"
#include "zub/zuberror.h"
#include "zub/zubipcclient.h"
#include "zub/zubipctransport.h"
#include "zub/zubrecordops.h"

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// The time-out of a request that must be answered where a test set a short
// one for another request: only a hang reaches it.
constexpr long kAnswered = 60;
// The setting's time-out unless a test sets its own: far beyond what a
// loaded machine takes to answer, and beyond kAtOnce, within which what
// needs no answer returns.
const char kSettingTimeout[] = "30";
constexpr double kAtOnce = 10.0;

template <class T>
std::vector<std::string> Names(const T* list) {
  std::vector<std::string> names;
  for (; list; list = list->pNext) names.push_back(list->szName);
  return names;
}

std::vector<std::string> Searches(const _XZUBXFORM* list) {
  std::vector<std::string> out;
  for (; list; list = list->pNext) out.push_back(list->pszSearch ? list->pszSearch : "(null)");
  return out;
}

std::string Str(const char* text) { return text ? text : "(null)"; }

class DaemonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ipctest::ResetControls();
    ipctest::WriteSettings({{"ipcResponseTimeout", kSettingTimeout}});
  }

  // Nothing of a test may stay behind: the global objects, the per-request
  // objects of this thread and of m_xThreads, segments made by the daemon or
  // by m_xProcesses.
  void TearDown() override {
    StopDaemon();
    m_xThreads.insert(ipctest::ThreadId());
    if (m_nDaemonPid > 0) m_xProcesses.insert(m_nDaemonPid);
    for (const auto& left : ipctest::Leftovers(m_xThreads, m_xProcesses)) ADD_FAILURE() << left;
  }

  void StartDaemon(bool silent = false) {
    m_pDaemon.reset(new ipctest::FakeDaemon(silent));
    ASSERT_TRUE(m_pDaemon->Ready());
    m_nDaemonPid = m_pDaemon->Pid();
  }

  void StopDaemon() {
    if (!m_pDaemon) return;
    EXPECT_GE(m_pDaemon->Stop(), 0);
    m_pDaemon.reset();
  }

  std::unique_ptr<ipctest::FakeDaemon> m_pDaemon;
  int m_nDaemonPid = -1;
  std::set<int> m_xThreads, m_xProcesses;
};

TEST_F(DaemonTest, ConnectionsArriveInTheDaemonsOrderReplacingTheCallersList) {
  StartDaemon();
  _XZUBPEERCONNECTIONS* conns = ZUBLIB_AllocPeerConnections();
  conns->pConnections = ZUBLIB_AllocConnection();  // released by the copy
  std::strcpy(conns->pConnections->szName, "old");

  ASSERT_EQ(ZUBIPC_Send(IPC_GET_CONNECTIONS, conns, sizeof *conns), 0u);
  EXPECT_EQ(Names(conns->pConnections), (std::vector<std::string>{"peer0", "peer1", "peer2"}));
  const _XZUBCONNECTION* c = conns->pConnections;
  EXPECT_STREQ(c->szUser, "cn=user0,o=zub");
  EXPECT_STREQ(c->szAddress, "https://10.0.0.0:5989");
  c = c->pNext;
  EXPECT_STREQ(c->szUser, "");
  EXPECT_EQ(c->dwState, 2u);
  EXPECT_EQ(c->pNext->dwState, 2u);
  ZUBLIB_FreePeerConnections(conns, 1);
}

TEST_F(DaemonTest, ClusterDataCarriesListsAndTextsInTheirOrder) {
  StartDaemon();
  _XZUBCLUSTERDATA* cd = ZUBLIB_AllocClusterData();
  std::strcpy(cd->xCluster.szName, "alpha");
  cd->xCluster.dwRevision = 3;  // the fake answers with three of everything

  ASSERT_EQ(ZUBIPC_Send(IPC_GET_CLUSTER_DATA, cd, sizeof *cd), 0u);
  const _XZUBCLUSTER& c = cd->xCluster;
  EXPECT_EQ(uint64_t{cd->qwSize}, 480u);
  EXPECT_EQ(uint64_t{c.qwSize}, 460u);
  EXPECT_STREQ(c.szName, "alpha");
  EXPECT_STREQ(c.szDN, "cn=alpha,o=zub");
  EXPECT_EQ(c.dwFlags, 0x11u);
  EXPECT_EQ(c.dwRevision, 103u);
  // Peers and rules in the daemon's order, peer statuses reversed.
  EXPECT_EQ(Names(c.pPeers),
            (std::vector<std::string>{"alpha-peer0", "alpha-peer1", "alpha-peer2"}));
  EXPECT_STREQ(c.pPeers->pNext->szAddress, "https://alpha/1");
  for (const _XZUBPEER* p = c.pPeers; p; p = p->pNext) EXPECT_TRUE(p->pStatus == nullptr);
  EXPECT_EQ(Names(cd->pPeerStatus),
            (std::vector<std::string>{"alpha-ps2", "alpha-ps1", "alpha-ps0"}));
  const _XZUBPEERSTATUS* s = cd->pPeerStatus;
  EXPECT_EQ(s->dwState, 2u);
  EXPECT_EQ(s->dwFlags, 0x80000002u);
  EXPECT_EQ(int64_t{s->llDownSince}, 1002);
  EXPECT_EQ(int64_t{s->llDownSinceUsec}, 2002);
  EXPECT_EQ(Searches(c.pXforms), (std::vector<std::string>{"s0-alpha", "s1-alpha", "s2-alpha"}));
  const _XZUBXFORM* x = c.pXforms;
  EXPECT_TRUE(x->pszReplace == nullptr);  // an empty text arrives as NULL
  EXPECT_EQ(x->dwRegex, 0xFFFFFFFFu);
  EXPECT_EQ(x->xKey.dwData[0], 1u);
  EXPECT_EQ(x->xKey.dwData[1], 0xA0u);
  EXPECT_EQ(Str(x->pszDescription), "rule 0 of alpha");
  EXPECT_EQ(Str(x->pNext->pszReplace), "r1");
  EXPECT_TRUE(x->pNext->pszDescription == nullptr);
  EXPECT_EQ(x->pNext->pNext->dwRegex, 2u);
  // Monitors and rules do not travel.
  EXPECT_TRUE(c.pMonitors == nullptr);
  EXPECT_TRUE(c.pRules == nullptr);
  EXPECT_EQ(Str(c.pszSettings), "<settings of alpha/>");
  EXPECT_TRUE(c.pszAffSettings == nullptr);
  EXPECT_EQ(Str(c.pszNodeMap), std::string(10000, 'm') + "alpha");
  ZUBLIB_FreeClusterData(cd);

  // No peers, no rules, no statuses, no texts.
  cd = ZUBLIB_AllocClusterData();
  std::strcpy(cd->xCluster.szName, "empty");
  ASSERT_EQ(ZUBIPC_Send(IPC_GET_CLUSTER_DATA, cd, sizeof *cd), 0u);
  EXPECT_EQ(cd->xCluster.dwRevision, 100u);
  EXPECT_TRUE(cd->xCluster.pPeers == nullptr && cd->xCluster.pXforms == nullptr &&
              cd->pPeerStatus == nullptr && cd->xCluster.pszSettings == nullptr &&
              cd->xCluster.pszNodeMap == nullptr);
  ZUBLIB_FreeClusterData(cd);
}

TEST_F(DaemonTest, ResourceDataKeepsTheOrdersOfTheCopy) {
  StartDaemon();
  _XZUBRESOURCEDATA* rd = ZUBLIB_AllocResourceData();
  rd->xResource.dwPriority = 3;  // all resources: the fake has three

  ASSERT_EQ(ZUBIPC_Send(IPC_GET_RESOURCE_DATA, rd, sizeof *rd), 0u);
  // The daemon's last record first, then the others in the daemon's order.
  std::vector<std::string> names;
  for (const _XZUBRESOURCEDATA* d = rd; d; d = d->pNext) names.push_back(d->xResource.szName);
  EXPECT_EQ(names, (std::vector<std::string>{"res2", "res0", "res1"}));
  const _XZUBRESOURCEDATA* r2 = rd;
  const _XZUBRESOURCEDATA* r1 = rd->pNext->pNext;
  EXPECT_STREQ(r2->xResource.szDN, "cn=res2,o=zub");
  EXPECT_EQ(r2->xResource.dwPriority, 20u);
  EXPECT_EQ(r1->xResource.dwFlags, 0x40000001u);
  EXPECT_STREQ(r2->szLocation, "loc2");
  EXPECT_STREQ(r1->szLocation, "");
  EXPECT_EQ(r1->dwState, 1u);
  // Preferred peers reversed, rules in the daemon's order.
  EXPECT_EQ(Names(r2->xResource.pPeers),
            (std::vector<std::string>{"rp3-res2", "rp2-res2", "rp1-res2", "rp0-res2"}));
  EXPECT_EQ(r2->xResource.pPeers->dwPreference, 3u);
  EXPECT_EQ(Searches(r2->xResource.pXforms), (std::vector<std::string>{"s0-res2", "s1-res2"}));
  EXPECT_TRUE(r2->xResource.pLoadScripts == nullptr);  // scripts do not travel
  EXPECT_EQ(Str(r2->xResource.pszSettings), "settings res2");
  EXPECT_TRUE(r1->xResource.pszSettings == nullptr);
  ZUBLIB_FreeResourceData(rd, 1);

  rd = ZUBLIB_AllocResourceData();
  std::strcpy(rd->xResource.szName, "db1");
  ASSERT_EQ(ZUBIPC_Send(IPC_GET_RESOURCE_DATA, rd, sizeof *rd), 0u);
  EXPECT_STREQ(rd->xResource.szName, "db1");
  EXPECT_TRUE(rd->pNext == nullptr);
  EXPECT_EQ(Names(rd->xResource.pPeers), (std::vector<std::string>{"rp1-db1", "rp0-db1"}));
  ZUBLIB_FreeResourceData(rd, 1);
}

// Messages without response data: what the handler was called with.
TEST_F(DaemonTest, TextMessagesReachTheHandlerWithNullsAndEmpties) {
  StartDaemon();
  const std::string table(100000, 't');
  char res1[] = "res1", node7[] = "node7", empty[] = "", east[] = "east", mon[] = "nodeshare";
  char res9[] = "res9";
  XZUBIPCRESOURCECONTROL on = {32, res1, 1, 0, node7};
  XZUBIPCRESOURCECONTROL off = {32, empty, 0, 0, nullptr};
  XZUBIPCRECEIVEHEALTHTABLE big = {16, const_cast<char*>(table.c_str())};
  XZUBIPCRECEIVEHEALTHTABLE none = {16, nullptr};
  XZUBIPCUPDATECLUSTERHEALTH health = {32, east, mon, 0xFFFFFFFFu, 0};
  XZUBIPCPOSTMIGRATECLEANUP cleanup = {24, res9, 2, 0};
  struct Case {
    EZUBIPCMSG id;
    void* record;
    unsigned long length;
    std::string expected;
  } cases[] = {
      {IPC_RESOURCE_CONTROL, &on, sizeof on, "3|res1|1|node7"},
      {IPC_RESOURCE_CONTROL, &off, sizeof off, "3|(null)|0|(null)"},
      {IPC_RECEIVE_HEALTH_TABLE, &big, sizeof big, "4|" + table},
      {IPC_RECEIVE_HEALTH_TABLE, &none, sizeof none, "4|(null)"},
      {IPC_UPDATE_CLUSTER_HEALTH, &health, sizeof health, "5|east|nodeshare|4294967295"},
      {IPC_POST_MIGRATE_CLEANUP, &cleanup, sizeof cleanup, "8|res9|2"},
  };
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    EXPECT_EQ(ZUBIPC_SendEx(c.id, c.record, c.length, nullptr, 0, 0, -1), 0u) << c.expected.substr(0, 20);
    expected.push_back(c.expected);
  }
  std::vector<std::string> calls = ipctest::CallsLog();
  ASSERT_EQ(calls.size(), expected.size());
  for (size_t i = 0; i < calls.size(); ++i)
    EXPECT_TRUE(calls[i] == expected[i]) << "call " << i << ": " << calls[i].substr(0, 60);
  // A response record for a message without response data stays untouched.
  XZUBIPCPOSTMIGRATECLEANUP same = cleanup;
  EXPECT_EQ(ZUBIPC_Send(IPC_POST_MIGRATE_CLEANUP, &same, sizeof same), 0u);
  EXPECT_EQ(std::memcmp(&same, &cleanup, sizeof same), 0);
}

TEST_F(DaemonTest, ControlFileRequestsOnChannelOne) {
  StartDaemon();
  char param[] = "Config";
  std::string data = "<zubRequest><zubConfig><getPeerData/></zubConfig></zubRequest>";
  XVFSREQUEST request = {sizeof param, static_cast<uint32_t>(data.size() + 1), param, &data[0]};
  XVFSRESPONSE response = {};
  ASSERT_EQ(ZUBIPC_SendEx(IPC_VFS_REQUEST, &request, sizeof request, &response, sizeof response,
                          ZUBIPC_CHANNEL_VFS, -1), 0u);
  std::string reply = fakeipc::VfsReply("Config", data);
  ASSERT_NE(response.pszText, nullptr);
  EXPECT_EQ(response.dwLength, reply.size() + 1);
  EXPECT_EQ(std::string(response.pszText), reply);
  std::free(response.pszText);

  // An empty reply still gives the caller a text to free.
  std::string quiet = "noreply";
  request = {sizeof param, static_cast<uint32_t>(quiet.size() + 1), param, &quiet[0]};
  response = {};
  ASSERT_EQ(ZUBIPC_SendEx(IPC_VFS_REQUEST, &request, sizeof request, &response, sizeof response,
                          ZUBIPC_CHANNEL_VFS, -1), 0u);
  EXPECT_EQ(response.dwLength, 0u);
  EXPECT_NE(response.pszText, nullptr);
  std::free(response.pszText);
}

TEST_F(DaemonTest, UserPrivilegesUpToTheLongestName) {
  StartDaemon();
  for (size_t length : {4u, 40u, 256u}) {
    std::string dn = "cn=" + std::string(length - 3, 'u');
    uint32_t privileges = 0;
    ASSERT_EQ(ZUBIPC_SendEx(IPC_GET_USER_PRIVILEGES, &dn[0], dn.size(), &privileges,
                            sizeof privileges, 0, -1), 0u) << length;
    EXPECT_EQ(privileges, fakeipc::PrivilegesOf(dn.c_str())) << length;
  }
  std::string tooLong(257, 'u');
  uint32_t privileges = 0;
  EXPECT_EQ(ZUBIPC_SendEx(IPC_GET_USER_PRIVILEGES, &tooLong[0], tooLong.size(), &privileges,
                          sizeof privileges, 0, -1), uint32_t{ERR_INVALID_PARAMETER});
}

// A handler's error reaches the client as its status, with no data.
TEST_F(DaemonTest, HandlerErrorsArriveWithoutData) {
  StartDaemon();
  ipctest::WriteControl("fail.1", "1023");
  ipctest::WriteControl("fail.7", "1010");
  ipctest::WriteControl("fail.3", "1004");

  _XZUBCLUSTERDATA* cd = ZUBLIB_AllocClusterData();
  std::strcpy(cd->xCluster.szName, "alpha");
  cd->xCluster.dwRevision = 2;
  EXPECT_EQ(ZUBIPC_Send(IPC_GET_CLUSTER_DATA, cd, sizeof *cd), uint32_t{ERR_NO_DATA});
  EXPECT_EQ(cd->xCluster.dwRevision, 2u);
  EXPECT_TRUE(cd->xCluster.pPeers == nullptr && cd->pPeerStatus == nullptr);
  ZUBLIB_FreeClusterData(cd);

  std::string dn = "cn=admin";
  uint32_t privileges = 0xDEADBEEF;
  EXPECT_EQ(ZUBIPC_SendEx(IPC_GET_USER_PRIVILEGES, &dn[0], dn.size(), &privileges,
                          sizeof privileges, 0, -1), uint32_t{ERR_DIRECTORY_READ});
  EXPECT_EQ(privileges, 0xDEADBEEFu);

  char res[] = "res1";
  XZUBIPCRESOURCECONTROL rc = {32, res, 1, 0, nullptr};
  EXPECT_EQ(ZUBIPC_SendEx(IPC_RESOURCE_CONTROL, &rc, sizeof rc, nullptr, 0, 0, -1),
            uint32_t{ERR_INVALID_RESOURCE_STATE});

  // A failing control-file handler becomes 1000, without a reply text.
  char param[] = "Unknown", data[] = "<x/>";
  XVFSREQUEST request = {sizeof param, sizeof data, param, data};
  XVFSRESPONSE response = {};
  EXPECT_EQ(ZUBIPC_SendEx(IPC_VFS_REQUEST, &request, sizeof request, &response, sizeof response,
                          ZUBIPC_CHANNEL_VFS, -1), uint32_t{ERR_UNKNOWN});
  EXPECT_EQ(response.pszText, nullptr);
}

TEST_F(DaemonTest, NoDaemonGives1013AtOnce) {
  _XZUBCLUSTERDATA* cd = ZUBLIB_AllocClusterData();
  auto t0 = Clock::now();
  EXPECT_EQ(ZUBIPC_Send(IPC_GET_CLUSTER_DATA, cd, sizeof *cd), uint32_t{ERR_LOCK});
  // A pid file that names a process other than the daemon counts as none.
  ipctest::WritePidFile(getpid());
  EXPECT_EQ(ZUBIPC_Send(IPC_GET_CLUSTER_DATA, cd, sizeof *cd), uint32_t{ERR_LOCK});
  EXPECT_LT(Since(t0), kAtOnce);
  ZUBLIB_FreeClusterData(cd);
}

TEST_F(DaemonTest, SilentDaemonTimesOutAfterTheSetting) {
  ipctest::WriteSettings({{"ipcResponseTimeout", "1"}});
  StartDaemon(/*silent=*/true);
  _XZUBCLUSTERDATA* cd = ZUBLIB_AllocClusterData();
  auto t0 = Clock::now();
  EXPECT_EQ(ZUBIPC_Send(IPC_GET_CLUSTER_DATA, cd, sizeof *cd), uint32_t{ERR_TIMEOUT});
  double took = Since(t0);
  EXPECT_GE(took, 0.9);
  EXPECT_LT(took, 3.0);
  // An explicit time-out wins over the setting.
  t0 = Clock::now();
  EXPECT_EQ(ZUBIPC_SendEx(IPC_GET_CLUSTER_DATA, cd, sizeof *cd, cd, sizeof *cd, 0, 2),
            uint32_t{ERR_TIMEOUT});
  EXPECT_GE(Since(t0), 1.9);
  ZUBLIB_FreeClusterData(cd);
}

// The client gives up first; the daemon's late answer finds nothing and
// leaves nothing behind.
TEST_F(DaemonTest, LateAnswerAfterTheClientGaveUp) {
  ipctest::WriteSettings({{"ipcResponseTimeout", "1"}});
  ipctest::WriteControl("sleep.7", "1500");
  StartDaemon();
  std::string dn = "cn=late";
  uint32_t privileges = 0;
  EXPECT_EQ(ZUBIPC_SendEx(IPC_GET_USER_PRIVILEGES, &dn[0], dn.size(), &privileges,
                          sizeof privileges, 0, -1), uint32_t{ERR_TIMEOUT});
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  ipctest::WriteControl("sleep.7", "");
  // Answered, however loaded the machine: a time-out of its own, far beyond
  // the setting's second.
  EXPECT_EQ(ZUBIPC_SendEx(IPC_GET_USER_PRIVILEGES, &dn[0], dn.size(), &privileges,
                          sizeof privileges, 0, kAnswered), 0u);
}

TEST_F(DaemonTest, TwoProcessesWithEightThreadsOnBothChannelsGetTheirOwnAnswers) {
  StartDaemon();
  ipctest::Child clients[2];
  for (auto& c : clients)
    ASSERT_TRUE(c.Start({ipctest::BuildPath("ipc/tests/ipc_stress_client"), "8", "24"}));
  std::set<int> threads, processes;
  for (auto& c : clients) {
    processes.insert(c.Pid());
    std::string line;
    while (c.ReadLine(&line, 60)) {
      if (line.rfind("tid ", 0) == 0) threads.insert(std::atoi(line.c_str() + 4));
      else ADD_FAILURE() << "client " << c.Pid() << ": " << line;
    }
    EXPECT_EQ(c.Wait(10), 0);
  }
  EXPECT_EQ(threads.size(), 16u);
  m_xThreads.insert(threads.begin(), threads.end());
  m_xProcesses.insert(processes.begin(), processes.end());
}

// The promise is the server's stop, which the daemon times from the moment
// it takes SIGTERM; what follows (its workers, the leak check of this build)
// only has to end, which Stop's far bounds see.
TEST_F(DaemonTest, ServerStopsWithinFiveSeconds) {
  StartDaemon();
  EXPECT_GE(m_pDaemon->Stop(), 0);
  EXPECT_GE(m_pDaemon->StopMillis(), 0);
  EXPECT_LT(m_pDaemon->StopMillis(), 5000);
}

// A daemon killed while a request waited in its slot leaves its global
// objects, and the request waits for nobody. The next daemon answers it as
// it starts (1013, not ready) instead of removing it unanswered, which left
// the caller to its whole time-out; then it serves as ever.
TEST_F(DaemonTest, ARequestLeftToAKilledDaemonIsAnsweredByTheNextOne) {
  StartDaemon();
  const pid_t first = m_pDaemon->Pid();
  ASSERT_EQ(kill(first, SIGSTOP), 0);  // takes nothing from its slots any more
  char res[] = "res1";
  XZUBIPCRESOURCECONTROL rc = {32, res, 1, 0, nullptr};
  uint32_t answer = 0;
  int clientThread = 0;
  std::thread client([&] {
    clientThread = ipctest::ThreadId();
    answer = ZUBIPC_SendEx(IPC_RESOURCE_CONTROL, &rc, sizeof rc, nullptr, 0, 0, 150);
  });
  // The client waits for its answer: its request is in the slot, its own
  // set has a waiter.
  auto waiting = [] {
    XZUBIPCREQUESTMSG msg = {};
    if (zubipc::ReadSlot(0, &msg) != ERR_SUCCESS || msg.nKey == 0) return false;
    const int set = semget(msg.nKey, 0, 0);
    return set != -1 && semctl(set, 0, GETNCNT) == 1;
  };
  const auto t0 = Clock::now();
  while (!waiting() && Since(t0) < 60) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(waiting());
  ASSERT_EQ(kill(first, SIGKILL), 0);
  m_pDaemon.reset();  // reaped; its objects stay
  StartDaemon();
  client.join();
  m_xThreads.insert(clientThread);
  EXPECT_EQ(answer, uint32_t{ERR_LOCK});
  EXPECT_EQ(ZUBIPC_SendEx(IPC_RESOURCE_CONTROL, &rc, sizeof rc, nullptr, 0, 0, -1), 0u);
}

// What a test left under its threads' keys or made by its processes,
// besides the global objects of the running daemon.
std::vector<std::string> ClientLeftovers(const std::set<int>& threads,
                                         const std::set<int>& processes) {
  std::vector<std::string> left;
  for (const auto& line : ipctest::Leftovers(threads, processes))
    if (ipctest::LeftoverKey(line) != ipctest::GlobalKey()) left.push_back(line);
  return left;
}

// A client keeps the daemon's request segment attached between requests;
// a daemon that stops and starts again (with new global objects) is still
// reached, and without a daemon the client says so at once.
TEST_F(DaemonTest, TheSameClientReachesARestartedDaemon) {
  std::string dn = "cn=again";
  auto send = [&] {
    uint32_t privileges = 0;
    uint32_t e = ZUBIPC_SendEx(IPC_GET_USER_PRIVILEGES, &dn[0], dn.size(), &privileges,
                               sizeof privileges, ZUBIPC_CHANNEL_VFS, kAnswered);
    EXPECT_TRUE(e != 0 || privileges == fakeipc::PrivilegesOf(dn.c_str()));
    return e;
  };
  for (int run = 0; run < 2; ++run) {
    StartDaemon();
    EXPECT_EQ(send(), 0u) << run;
    StopDaemon();
  }
  auto t0 = Clock::now();
  EXPECT_EQ(send(), uint32_t{ERR_LOCK});
  EXPECT_LT(Since(t0), kAtOnce);
}

// Clients killed while the daemon has their requests cannot remove their
// objects any more; once answered, the daemon removes them.
TEST_F(DaemonTest, ClientsKilledInFlightLeaveNothingBehindOnceAnswered) {
  // The handlers wait until the clients are gone.
  struct Hold {
    Hold() { ipctest::WriteControl("hold", "1"); }
    ~Hold() { Release(); }
    void Release() { ipctest::WriteControl("hold", ""); }
  } hold;
  StartDaemon();
  ASSERT_TRUE(ipctest::KillClientsInFlight(3, 8, &m_xThreads, &m_xProcesses));
  hold.Release();
  auto t0 = Clock::now();
  std::vector<std::string> left;
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    left = ClientLeftovers(m_xThreads, m_xProcesses);
  } while (!left.empty() && Since(t0) < 60);  // the sweep's 2 s on a loaded machine
  for (const auto& l : left) ADD_FAILURE() << l;
}

// Clients killed at random moments of their requests, whatever step each
// was at (making its objects, waiting for the slot, posting, waiting for
// the answer while the daemon serves it, reading it, removing its objects),
// leave nothing behind: the daemon finds their objects by the requests it
// took, or by the proof they carry. Other programs' objects beside them
// stay as they are.
TEST_F(DaemonTest, ClientsKilledAtRandomMomentsLeaveNothingBehind) {
  ipctest::PrivateIpc();
  for (const char* id : {"1", "2", "6", "7"}) ipctest::WriteControl(std::string("sleep.") + id, "2");
  ipctest::CForeignObjects foreign;
  ASSERT_GE(foreign.Count(), 20u);
  auto clientsLeft = [&](const std::set<int>& makers) {
    std::vector<std::string> left;
    for (const auto& l : ClientLeftovers(m_xThreads, makers))
      if (!foreign.HasKey(ipctest::LeftoverKey(l))) left.push_back(l);
    return left;
  };
  StartDaemon();
  const unsigned seed = static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::srand(seed);
  // 300 requests killed: three threads in each of 100 clients. A fork of
  // this sanitized process costs a loaded machine a tenth of a second, and a
  // thread of its own sees the kill in a request of its own as a process
  // does; their requests also wait for each other's slot.
  const int kClients = 100, kThreadsEach = 3, kTogether = 10;
  // Each client a fork of this (single-threaded) process, its threads
  // sending one request after the other until it is killed: cheap to
  // start, so the kills land anywhere in a request.
  auto client = [](int ready) {
    auto requests = [ready] {
      const int tid = ipctest::ThreadId();
      if (write(ready, &tid, sizeof tid) != static_cast<ssize_t>(sizeof tid)) _exit(1);
      std::string dn = "cn=client" + std::to_string(tid);
      for (unsigned i = 0;; ++i) {
        uint32_t privileges = 0;
        char param[] = "Manage";
        XVFSREQUEST request = {sizeof param, static_cast<uint32_t>(dn.size() + 1), param, &dn[0]};
        XVFSRESPONSE response = {};
        if (i % 2)
          ZUBIPC_SendEx(IPC_GET_USER_PRIVILEGES, &dn[0], dn.size(), &privileges, sizeof privileges, 0, 5);
        else if (ZUBIPC_SendEx(IPC_VFS_REQUEST, &request, sizeof request, &response, sizeof response, 1, 5) == 0)
          free(response.pszText);
      }
    };
    for (int t = 1; t < kThreadsEach; ++t) std::thread(requests).detach();
    requests();
  };
  // Whatever happens below, no client outlives the test.
  struct Reaper {
    std::vector<pid_t> pids;
    ~Reaper() {
      for (pid_t pid : pids) kill(pid, SIGKILL);
      for (pid_t pid : pids) waitpid(pid, nullptr, 0);
    }
  };
  for (int done = 0; done < kClients; done += kTogether) {
    Reaper reaper;
    std::vector<pid_t>& pids = reaper.pids;
    for (int i = 0; i < kTogether; ++i) {
      int ready[2];
      ASSERT_EQ(pipe(ready), 0);
      pid_t pid = fork();
      ASSERT_NE(pid, -1);
      if (pid == 0) client(ready[1]);
      close(ready[1]);
      pids.push_back(pid);
      m_xProcesses.insert(pid);
      for (int t = 0; t < kThreadsEach; ++t) {
        int tid = 0;
        ASSERT_EQ(read(ready[0], &tid, sizeof tid), static_cast<ssize_t>(sizeof tid));
        m_xThreads.insert(tid);
      }
      close(ready[0]);
    }
    for (pid_t pid : pids) {
      std::this_thread::sleep_for(std::chrono::microseconds(std::rand() % 4000));
      kill(pid, SIGKILL);
    }
    for (pid_t pid : pids) waitpid(pid, nullptr, 0);  // reaped: a zombie would still count as running
    pids.clear();
  }
  auto t0 = Clock::now();
  std::set<int> makers = m_xProcesses;
  makers.insert(m_nDaemonPid);  // the response segments
  std::vector<std::string> left;
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    left = clientsLeft(makers);
  } while (!left.empty() && Since(t0) < 60);  // the sweep's 2 s on a loaded machine
  for (const auto& l : left) ADD_FAILURE() << l;
  for (const auto& t : foreign.Touched()) ADD_FAILURE() << t;
  // The daemon still serves.
  std::string dn = "cn=after";
  uint32_t privileges = 0;
  EXPECT_EQ(ZUBIPC_SendEx(IPC_GET_USER_PRIVILEGES, &dn[0], dn.size(), &privileges, 4, 0, -1), 0u);
}

// Objects made by hand, removed by their ids at the end of the test.
class HandMade {
 public:
  ~HandMade() {
    for (int id : m_xSets) semctl(id, 0, IPC_RMID);
    for (int id : m_xSegments) shmctl(id, IPC_RMID, nullptr);
  }
  void Add(int setId, int segmentId) {
    if (setId != -1) m_xSets.push_back(setId);
    if (segmentId != -1) m_xSegments.push_back(segmentId);
  }
  // The ones that are gone.
  int Missing() const {
    int missing = 0;
    struct shmid_ds ds;
    for (int id : m_xSegments) missing += shmctl(id, IPC_STAT, &ds) != 0;
    for (int id : m_xSets) missing += semctl(id, 0, GETPID) == -1;
    return missing;
  }

 private:
  std::vector<int> m_xSets, m_xSegments;
};

// Under a fresh key: a set of `semaphores` (0 for none) set to 0 by this
// process, and a segment of `mode` (0 for none).
void MakeObjects(int semaphores, int mode, int* setId, int* segmentId) {
  int32_t key = 0;
  *setId = *segmentId = -1;
  if (ZUBIPC_UniqueKey(&key) != 0) return;
  if (semaphores) {
    *setId = semget(key, semaphores, IPC_CREAT | IPC_EXCL | 0660);
    unsigned short zero[2] = {0, 0};
    semctl(*setId, 0, SETALL, zero);  // the last user of its semaphores: this process
  }
  if (mode) {
    *segmentId = shmget(key, 64, IPC_CREAT | IPC_EXCL | mode);
    void* p = shmat(*segmentId, nullptr, 0);
    if (p != reinterpret_cast<void*>(-1)) shmdt(p);
  }
}

// A daemon that starts removes what clients killed in the middle of a
// request left (here: the requests of a daemon that took them and never
// answered), and nothing else: objects without the proof of a request stay,
// whatever their shape, and so do those of a process that still runs.
TEST_F(DaemonTest, StartRemovesWhatKilledClientsLeftAndNothingElse) {
  ipctest::PrivateIpc();
  StartDaemon(/*silent=*/true);
  ASSERT_TRUE(ipctest::KillClientsInFlight(2, 4, &m_xThreads, &m_xProcesses));
  StopDaemon();

  // Made by a process that has ended: a set of two semaphores with a
  // segment, a set with a segment of mode 0600, a set alone, a segment alone.
  HandMade others;
  int ids[8];
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  pid_t maker = fork();
  ASSERT_NE(maker, -1);
  if (maker == 0) {
    MakeObjects(2, 0660, &ids[0], &ids[1]);
    MakeObjects(1, 0600, &ids[2], &ids[3]);
    MakeObjects(1, 0, &ids[4], &ids[5]);
    MakeObjects(0, 0660, &ids[6], &ids[7]);
    _exit(write(pipeFds[1], ids, sizeof ids) == sizeof ids ? 0 : 1);
  }
  ASSERT_EQ(read(pipeFds[0], ids, sizeof ids), static_cast<ssize_t>(sizeof ids));
  ASSERT_EQ(waitpid(maker, nullptr, 0), maker);
  close(pipeFds[0]);
  close(pipeFds[1]);
  for (int i = 0; i < 8; i += 2) others.Add(ids[i], ids[i + 1]);
  // A client's pair of this process, which runs.
  int setId, segmentId;
  MakeObjects(1, 0660, &setId, &segmentId);
  others.Add(setId, segmentId);
  ASSERT_EQ(others.Missing(), 0);
  ASSERT_TRUE(ids[0] != -1 && ids[3] != -1 && ids[4] != -1 && ids[7] != -1 && segmentId != -1);

  StartDaemon();
  for (const auto& l : ClientLeftovers(m_xThreads, m_xProcesses)) ADD_FAILURE() << l;
  EXPECT_EQ(others.Missing(), 0);
}

// Anybody can foresee the keys that a client tries first (its window of the
// range of request keys, and the usual keys of ZUBIPC_UniqueKey); taking
// them all must not stop the client.
TEST_F(DaemonTest, KeysTakenAheadOfTheClientAreSkipped) {
  StartDaemon();
  struct Squatter {
    std::vector<int> sets;
    ~Squatter() {
      for (int id : sets) semctl(id, 0, IPC_RMID);
    }
  } squatter;
  int32_t any = 0;
  ASSERT_EQ(zubipc::RequestKey(0, &any), 0u);
  const uint32_t range = static_cast<uint32_t>(any) & ~0xFFFu;
  for (uint32_t low = 0; low <= 0xFFF; ++low) {
    const int32_t key = static_cast<int32_t>(range | low);
    if (!zubipc::IsMakersKey(key, getpid())) continue;
    int id = semget(key, 1, IPC_CREAT | IPC_EXCL | 0600);
    if (id != -1) squatter.sets.push_back(id);
  }
  ASSERT_GE(squatter.sets.size(), 120u);
  const uint32_t thread = static_cast<uint32_t>(ipctest::ThreadId()) << 16;
  const uint32_t now = static_cast<uint32_t>(time(nullptr));
  for (uint32_t second = now; second < now + 4; ++second)
    for (uint32_t micro = 0; micro < 64; ++micro) {
      int id = semget(static_cast<key_t>(thread | ((second << 6) & 0xFFFF) | micro), 1,
                      IPC_CREAT | IPC_EXCL | 0600);
      if (id != -1) squatter.sets.push_back(id);
    }

  auto t0 = Clock::now();
  for (int i = 0; i < 7; ++i) {
    std::string dn = "cn=squatted" + std::to_string(i);
    uint32_t privileges = 0;
    EXPECT_EQ(ZUBIPC_SendEx(IPC_GET_USER_PRIVILEGES, &dn[0], dn.size(), &privileges,
                            sizeof privileges, 0, -1), 0u) << i;
    EXPECT_EQ(privileges, fakeipc::PrivilegesOf(dn.c_str())) << i;
  }
  // No waiting for the clock to move on (a quarter second for each taken
  // key, over the four seconds of keys taken here).
  EXPECT_LT(Since(t0), 4.0);
  // The squatter's sets are theirs: none was touched.
  for (int id : squatter.sets) EXPECT_EQ(semctl(id, 0, GETVAL), 0) << id;
}

// Requests posted by hand, as a faulty or hostile client could.
class RawRequestTest : public DaemonTest {
 protected:
  // The message with its size as given on channel 0, waiting up to
  // `seconds` for the answer.
  uint32_t Post(uint32_t version, uint32_t id, const std::string& data, uint64_t size,
                XZUBIPCRESPONSEMSG* header, long seconds = kAnswered) {
    return ipctest::PostRaw({version, id, size, 0, 0xFFFFFFFFu}, data, header, 0, seconds);
  }
};

TEST_F(RawRequestTest, UnservableRequestsAreAnsweredAtOnce) {
  StartDaemon();
  std::string cluster(480, '\0');
  std::memcpy(&cluster[0], "\xE0\x01\0\0\0\0\0\0", 8);  // size tag 480
  std::string badText = std::string("\x20\0\0\0\0\0\0\0", 8) + "\xFF\xFF\xFF\xFF\0\0\0\0";
  struct Case {
    const char* what;
    uint32_t version, id;
    std::string data;
    uint32_t status;
  } cases[] = {
      {"wrong version", 9, IPC_GET_CLUSTER_DATA, cluster, ERR_INVALID_VERSION},
      {"unknown message", 10, 42, cluster, ERR_NO_MEMORY},
      {"text longer than the request", 10, IPC_RECEIVE_HEALTH_TABLE, badText, ERR_INVALID_PARAMETER},
      {"wrong record size", 10, IPC_GET_CLUSTER_DATA, cluster.substr(0, 479), ERR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    XZUBIPCRESPONSEMSG header = {};
    auto t0 = Clock::now();
    EXPECT_EQ(Post(c.version, c.id, c.data, c.data.size(), &header), 0u) << c.what;
    EXPECT_LT(Since(t0), kAtOnce) << c.what;
    EXPECT_EQ(header.dwVersion, ZUBIPC_PROTOCOL_VERSION) << c.what;
    EXPECT_EQ(header.dwStatus, c.status) << c.what;
    EXPECT_EQ(uint64_t{header.qwSize}, 0u) << c.what;
  }
  // Behind the data, a proof that is not this daemon's (another daemon's
  // client's, or a made-up one): the request is invalid.
  XZUBIPCPROOF other = zubipc::MakeProof(0, cluster.size() + sizeof other, getpid(), -1);
  other.nDaemonKey ^= 0x10000;
  {
    XZUBIPCRESPONSEMSG header = {};
    std::string withProof = cluster + std::string(reinterpret_cast<const char*>(&other), sizeof other);
    EXPECT_EQ(Post(10, IPC_GET_CLUSTER_DATA, withProof, cluster.size(), &header), 0u);
    EXPECT_EQ(header.dwStatus, uint32_t{ERR_INVALID_PARAMETER});
  }
  // No request data at all: the set goes, which ends the wait with an error
  // (removed while waiting: EIDRM, 1000; already gone when the wait on its id
  // began: EINVAL, 1006; gone before its key was looked up: 1008).
  auto failedWait = [](uint32_t e) {
    return e == ERR_UNKNOWN || e == ERR_INVALID_PARAMETER || e == ERR_VFS_COMMUNICATION;
  };
  XZUBIPCRESPONSEMSG header = {};
  auto t0 = Clock::now();
  EXPECT_PRED1(failedWait, Post(10, IPC_GET_CLUSTER_DATA, "", 0, &header));
  EXPECT_LT(Since(t0), kAtOnce);
  // The same through the client: a null request record.
  _XZUBCLUSTERDATA* cd = ZUBLIB_AllocClusterData();
  t0 = Clock::now();
  EXPECT_PRED1(failedWait, ZUBIPC_SendEx(IPC_GET_CLUSTER_DATA, nullptr, 0, cd, sizeof *cd, 0, kAnswered));
  EXPECT_LT(Since(t0), kAtOnce);
  ZUBLIB_FreeClusterData(cd);
}

// Removes what a test made by hand under a key, also when it fails early.
class KeyObjects {
 public:
  KeyObjects() { EXPECT_EQ(ZUBIPC_UniqueKey(&m_key), 0u); }
  ~KeyObjects() {
    if (ZUBIPC_IsSemaphoreSetCreated(m_key)) ZUBIPC_DeleteSemaphoreSet(m_key);
    if (ZUBIPC_IsSegmentCreated(m_key)) ZUBIPC_DeleteSegment(m_key);
  }
  int32_t Key() const { return m_key; }

 private:
  int32_t m_key = 0;
};

TEST_F(RawRequestTest, ForeignObjectsAreNeverTouched) {
  StartDaemon();
  // Objects that no client makes: two semaphores; a segment of mode 0600;
  // a segment of another size than the request says.
  KeyObjects twoSems;
  ASSERT_EQ(ZUBIPC_CreateSemaphoreSet(twoSems.Key(), 2, 0), 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  KeyObjects privateSeg;
  ASSERT_EQ(ZUBIPC_CreateSemaphoreSet(privateSeg.Key(), 1, 0), 0u);
  ASSERT_NE(shmget(privateSeg.Key(), 480, IPC_CREAT | IPC_EXCL | 0600), -1);
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  KeyObjects shortSeg;
  ASSERT_EQ(ZUBIPC_CreateSemaphoreSet(shortSeg.Key(), 1, 0), 0u);
  ASSERT_EQ(ZUBIPC_CreateSegment(shortSeg.Key(), 100), 0u);

  for (int32_t key : {twoSems.Key(), privateSeg.Key(), shortSeg.Key(), ipctest::GlobalKey()}) {
    XZUBIPCREQUESTMSG msg = {10, IPC_GET_CLUSTER_DATA, 480, key, 0};
    ASSERT_EQ(ZUBIPC_WriteRequestMsg(&msg, 0, 2), 0u);
  }
  // Requests that the daemon serves after those; then the refusals are done.
  for (int i = 0; i < 6; ++i) {
    uint32_t privileges;
    std::string dn = "cn=after";
    ASSERT_EQ(ZUBIPC_SendEx(IPC_GET_USER_PRIVILEGES, &dn[0], dn.size(), &privileges, 4, 0, -1), 0u);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(ZUBIPC_IsSemaphoreSetCreated(twoSems.Key()));
  EXPECT_TRUE(ZUBIPC_IsSegmentCreated(privateSeg.Key()));
  EXPECT_TRUE(ZUBIPC_IsSegmentCreated(shortSeg.Key()));
  // A client's set whose segment is not the client's goes, which wakes it.
  EXPECT_FALSE(ZUBIPC_IsSemaphoreSetCreated(privateSeg.Key()));
  EXPECT_FALSE(ZUBIPC_IsSemaphoreSetCreated(shortSeg.Key()));
  EXPECT_TRUE(ZUBIPC_IsSemaphoreSetCreated(ipctest::GlobalKey()));
}

// A poster that dies holding a channel's slot gives it back; a poster that
// keeps it makes the others time out instead of waiting for ever.
TEST_F(DaemonTest, SlotOfAKilledPosterComesBack) {
  ipctest::WriteSettings({{"ipcResponseTimeout", "1"}});
  StartDaemon();
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t holder = fork();
  ASSERT_NE(holder, -1);
  if (holder == 0) {
    char ok = ZUBIPC_LockWait(0, 5) == 0 ? 'y' : 'n';
    (void)!write(ready[1], &ok, 1);
    pause();
    _exit(0);
  }
  // Whatever happens below, the holder does not outlive the test.
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      if (pid <= 0) return;
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  } reaper{holder};
  m_xProcesses.insert(holder);
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');
  close(ready[0]);
  close(ready[1]);

  std::string dn = "cn=waiting";
  uint32_t privileges;
  auto t0 = Clock::now();
  EXPECT_EQ(ZUBIPC_SendEx(IPC_GET_USER_PRIVILEGES, &dn[0], dn.size(), &privileges, 4, 0, -1),
            uint32_t{ERR_TIMEOUT});
  // The setting's second, not the 15 s without it.
  EXPECT_GE(Since(t0), 0.9);
  EXPECT_LT(Since(t0), 10.0);
  // Channel 1 has a slot of its own.
  EXPECT_EQ(ZUBIPC_SendEx(IPC_GET_USER_PRIVILEGES, &dn[0], dn.size(), &privileges, 4, 1, kAnswered), 0u);

  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  reaper.pid = -1;
  EXPECT_EQ(ZUBIPC_SendEx(IPC_GET_USER_PRIVILEGES, &dn[0], dn.size(), &privileges, 4, 0, kAnswered), 0u);
  EXPECT_EQ(privileges, fakeipc::PrivilegesOf(dn.c_str()));
}

}  // namespace
