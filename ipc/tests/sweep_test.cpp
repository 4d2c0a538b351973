// The daemon's sweep for the objects of ended clients, called directly as
// its timer calls it every 2 s: what it removes, and what it must never
// touch.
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
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foreignobjects.h"
#include "ipctestenv.h"
#include "requestproof.h"
#include "takenrequests.h"
#include "transport_internal.h"
#include "zub/zubipcmsg.h"

namespace {

// Client processes killed at random moments of their requests while no
// daemon runs: whatever step each of its `threads` threads was at, making
// its segment, writing it, making its set, finding no daemon, removing
// them. One at a time: clients waiting for their turn would run their
// requests meanwhile and take a loaded machine's time from the one being
// started.
void KillClientsAtRandomMoments(int clients, int threads, std::set<int>* killed) {
  for (int i = 0; i < clients; ++i) {
    ipctest::Child c;
    ASSERT_TRUE(c.Start({ipctest::BuildPath("ipc/tests/ipc_stress_client"), std::to_string(threads), "1000000"}));
    killed->insert(c.Pid());
    std::string line;
    c.ReadLine(&line, 120);  // its first thread runs; the bound only stops a hang
    std::this_thread::sleep_for(std::chrono::microseconds(std::rand() % 3000));
    c.Signal(SIGKILL);
    c.Wait(120);  // reaped: a zombie would still count as running
  }
}

// A client that runs: one request made (segment with the proof, set),
// and a segment made under a key of its window but not yet written.
class CLiveClient {
 public:
  CLiveClient() {
    int fds[2];
    if (pipe(fds) != 0) return;
    m_nPid = fork();
    if (m_nPid == 0) {
      int32_t keys[2] = {0, 0};
      int setId = -1, id = -1;
      const uint64_t size = 100 + zubipc::kProofSize;
      // Keys of its window that are free (killed clients' windows overlap it).
      for (int attempt = 0; attempt < 8 && setId == -1; ++attempt) {
        if (zubipc::RequestKey(attempt, &keys[0]) != 0 ||
            zubipc::CreateSegment(keys[0], size, &id, true) != 0)
          continue;
        if (zubipc::CreateSet(keys[0], 1, 0, &setId, true) != 0) {
          shmctl(id, IPC_RMID, nullptr);
          continue;
        }
        const XZUBIPCPROOF proof = zubipc::MakeProof(keys[0], size, getpid(), setId);
        void* p = shmat(id, nullptr, 0);
        if (p != reinterpret_cast<void*>(-1)) {
          std::memcpy(static_cast<char*>(p) + size - sizeof proof, &proof, sizeof proof);
          shmdt(p);
        }
      }
      if (setId == -1) keys[0] = 0;
      for (int attempt = 0; attempt < 8; ++attempt)
        if (zubipc::RequestKey(attempt, &keys[1]) == 0 &&
            zubipc::CreateSegment(keys[1], 64, &id, true) == 0)
          break;
        else
          keys[1] = 0;
      (void)!write(fds[1], keys, sizeof keys);
      pause();
      _exit(0);
    }
    close(fds[1]);
    if (m_nPid > 0 && read(fds[0], m_anKeys, sizeof m_anKeys) != sizeof m_anKeys) m_anKeys[0] = 0;
    close(fds[0]);
  }
  ~CLiveClient() {
    Kill();
    for (int32_t key : m_anKeys) {
      if (key == 0) continue;
      int id = semget(key, 0, 0);
      if (id != -1) semctl(id, 0, IPC_RMID);
      id = shmget(key, 0, 0);
      if (id != -1) shmctl(id, IPC_RMID, nullptr);
    }
  }
  void Kill() {
    if (m_nPid <= 0) return;
    kill(m_nPid, SIGKILL);
    waitpid(m_nPid, nullptr, 0);
    m_nPid = -1;
  }
  bool Ready() const { return m_nPid > 0 && m_anKeys[0] && m_anKeys[1]; }
  int32_t RequestKey() const { return m_anKeys[0]; }
  int32_t BlankKey() const { return m_anKeys[1]; }

 private:
  pid_t m_nPid = -1;
  int32_t m_anKeys[2] = {0, 0};
};

// Sweeps beside other programs' objects, 600 requests of clients killed at
// random moments and a client that runs: the killed clients' objects go,
// nothing else does. The sweep keeps nothing from one call to the next
// but the requests the daemon took (none here): from the second sweep on,
// each sees what the one before left, so an hour of them (one every 2 s)
// shows what a day would. A sanitized client's start is what costs a
// loaded machine most: four threads in each of 150.
TEST(Sweep, AnHourOfSweepsTakesOnlyWhatKilledClientsLeft) {
  const unsigned seed =
      static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::srand(seed);
  ipctest::PrivateIpc();
  ipctest::CForeignObjects foreign;
  ASSERT_GE(foreign.Count(), 20u);
  std::set<int> killed;
  KillClientsAtRandomMoments(150, 4, &killed);
  CLiveClient live;
  ASSERT_TRUE(live.Ready());
  ASSERT_NE(shmget(live.BlankKey(), 0, 0), -1);
  zubipc::SweepEndedClients();
  ASSERT_NE(shmget(live.BlankKey(), 0, 0), -1);

  for (int sweep = 0; sweep < 3600 / 2; ++sweep) zubipc::SweepEndedClients();

  for (const auto& t : foreign.Touched()) ADD_FAILURE() << t;
  EXPECT_NE(semget(live.RequestKey(), 0, 0), -1) << "the running client's set";
  EXPECT_NE(shmget(live.RequestKey(), 0, 0), -1) << "the running client's request";
  EXPECT_NE(shmget(live.BlankKey(), 0, 0), -1) << "the running client's unwritten segment";
  for (const auto& l : ipctest::Leftovers({}, killed)) {
    const int32_t key = ipctest::LeftoverKey(l);
    if (!foreign.HasKey(key) && key != live.RequestKey() && key != live.BlankKey())
      ADD_FAILURE() << l;
  }

  // Once it is killed, its objects go at the next sweep.
  live.Kill();
  zubipc::SweepEndedClients();
  EXPECT_EQ(semget(live.RequestKey(), 0, 0), -1);
  EXPECT_EQ(shmget(live.RequestKey(), 0, 0), -1);
  EXPECT_EQ(shmget(live.BlankKey(), 0, 0), -1);
}

// Another program's lone sets under every key of a client's window: each
// request of the client finds its first keys taken, and a client killed on
// its way to the next key must not leave its segment beside a set that is
// not its own, which the sweep would take for the request's. (Its requests
// go on under keys outside its window, where a segment killed before its
// proof was written is not known for a client's: that is not looked at.)
TEST(Sweep, AnotherProgramsSetUnderAClientsKeyStays) {
  const unsigned seed =
      static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::srand(seed);
  ipctest::PrivateIpc();
  int32_t rangeKey = 0;
  ASSERT_EQ(zubipc::RequestKey(10, &rangeKey), 0u);
  const uint32_t range = static_cast<uint32_t>(rangeKey) & ~0xFFFu;
  const std::string stress = ipctest::BuildPath("ipc/tests/ipc_stress_client");
  for (int round = 0; round < 40; ++round) {
    int go[2], out[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(out), 0);
    const pid_t client = fork();
    if (client == 0) {  // the same pid once it runs the client: the same window
      char c;
      close(go[1]);
      close(out[0]);
      if (read(go[0], &c, 1) == 1 && dup2(out[1], STDOUT_FILENO) != -1)
        execl(stress.c_str(), stress.c_str(), "1", "1000000", static_cast<char*>(nullptr));
      _exit(1);
    }
    ASSERT_GT(client, 0);
    close(go[0]);
    close(out[1]);
    std::vector<std::pair<int, int32_t>> sets;
    for (uint32_t low = 0; low <= 0xFFF; ++low) {
      const int32_t key = static_cast<int32_t>(range | low);
      if (!zubipc::IsMakersKey(key, client)) continue;
      const int id = semget(key, 1, IPC_CREAT | IPC_EXCL | 0660);
      if (id != -1) sets.emplace_back(id, key);
    }
    ASSERT_GE(sets.size(), 100u);
    ASSERT_EQ(write(go[1], "g", 1), 1);
    close(go[1]);
    char c = 0;  // its thread's first line: its requests begin
    while (c != '\n' && read(out[0], &c, 1) == 1) {
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200 + std::rand() % 3000));
    kill(client, SIGKILL);
    waitpid(client, nullptr, 0);
    close(out[0]);
    zubipc::SweepEndedClients();
    for (const auto& [id, key] : sets) {
      struct semid_ds ds;
      if (zubipc::SetControl(id, IPC_STAT, &ds) != 0 || ds.sem_perm.__key != key)
        ADD_FAILURE() << "round " << round << ": the set under key " << key << " is gone";
      else
        semctl(id, 0, IPC_RMID);
    }
  }
}

// Runs `fn` in a child process and reaps it: the child's pid, ended.
pid_t InEndedProcess(const std::function<void()>& fn) {
  const pid_t pid = fork();
  if (pid == 0) {
    fn();
    _exit(0);
  }
  if (pid > 0) waitpid(pid, nullptr, 0);
  return pid;
}

// The response segment that replaced a request segment, made by a daemon
// (an earlier one, which has ended, or this one) and naming the client and
// its set: once the client has ended, it goes with the set.
TEST(Sweep, ResponsesOfEndedClientsGoWithTheirSets) {
  ipctest::PrivateIpc();
  for (bool earlierDaemon : {true, false}) {
    SCOPED_TRACE(earlierDaemon ? "made by an earlier daemon" : "made by this daemon");
    int32_t key = 0;
    ASSERT_EQ(zubipc::RequestKey(10, &key), 0u);
    int setId = -1;
    const pid_t client = InEndedProcess([&] { zubipc::CreateSet(key, 1, 0, &setId); });
    setId = semget(key, 0, 0);
    ASSERT_NE(setId, -1);
    auto answer = [&] {
      const uint64_t size = ZUBIPC_RESPONSE_DATA_OFFSET + 8 + zubipc::kProofSize;
      int id = -1;
      if (zubipc::CreateSegment(key, size, &id) != 0) return;
      const XZUBIPCRESPONSEMSG header = {ZUBIPC_PROTOCOL_VERSION, 0, 8};
      const XZUBIPCPROOF proof = zubipc::MakeProof(key, size, client, setId);
      void* p = shmat(id, nullptr, 0);
      std::memcpy(p, &header, sizeof header);
      std::memcpy(static_cast<char*>(p) + size - sizeof proof, &proof, sizeof proof);
      shmdt(p);
    };
    if (earlierDaemon) InEndedProcess(answer);
    else answer();
    ASSERT_NE(shmget(key, 0, 0), -1);
    zubipc::SweepEndedClients();
    EXPECT_EQ(shmget(key, 0, 0), -1);
    EXPECT_EQ(semget(key, 0, 0), -1);
  }
}

}  // namespace
