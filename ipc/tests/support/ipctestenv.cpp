/*
 * Sets up and inspects a private environment for the IPC tests. Before main, the program makes a
 * temporary root, installs the daemon program there and re-executes itself with ZUB_ROOT and its
 * own pid in the environment; only that process removes the root's IPC objects and directory tree
 * at exit. The helpers then write settings, fake-handler controls and a pid file under the root.
 * They also spawn children whose stdout is read line by line, run the fake daemon until it says
 * "ready" and stop it with SIGTERM. The last group scans /proc/sysvipc for sets and segments that
 * tests or killed clients left behind.
 */
#include "ipctestenv.h"

#include <fcntl.h>
#include <sched.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ipc.h>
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
#include <fstream>
#include <sstream>
#include <thread>

#include "fakes/fakecontrol.h"
#include "zub/zubipcmsg.h"
#include "zubtest/zubipckey.h"
#include "zubtest/zubtest.h"

extern char** environ;

namespace {

// Holds the pid of the process that owns the root; when it is present, the re-exec has already
// happened.
const char kRootVar[] = "ZUB_IPC_TEST_ROOT_OWNER";

// Makes each ancestor and then the path itself, ignoring errors; "/a/b/c" gives mkdir of "/a",
// "/a/b" and "/a/b/c". Starting at 1 skips the leading slash.
void MakeDirs(const std::string& path) {
  for (size_t pos = 1; (pos = path.find('/', pos)) != std::string::npos; ++pos)
    mkdir(path.substr(0, pos).c_str(), 0755);
  mkdir(path.c_str(), 0755);
}

void CleanUp() {
  const char* owner = std::getenv(kRootVar);
  // Forked children inherit both the variable and this handler, so the pid check keeps them from
  // removing a root their parent still uses.
  if (!owner || std::atoi(owner) != getpid()) return;  // a child that was forked
  zubtest::RemoveGlobalIpcObjects(ipctest::Root());
  zubtest::RemoveTree(ipctest::Root());
}

// Runs before main. The IPC library has computed its key already, so with a
// new root the program starts over.
__attribute__((constructor(101))) void PrivateRoot(int, char** argv, char**) {
  if (const char* owner = std::getenv(kRootVar)) {
    // Only the re-executed owner registers the cleanup; a spawned child inherits the variable
    // under another pid and returns without it.
    if (std::atoi(owner) == getpid()) std::atexit(CleanUp);
    return;
  }
  const char* base = std::getenv("TMPDIR");
  // mkdtemp replaces the six X's, and an unset or empty TMPDIR falls back to /tmp.
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/zubipc.XXXXXX";
  // mkdtemp writes into its argument, so it gets a mutable copy ending in NUL.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data()) || !zubtest::MakeDaemonProgram(buf.data())) {
    std::fprintf(stderr, "ipc test: cannot prepare a private root\n");
    std::_Exit(1);
  }
  setenv("ZUB_ROOT", buf.data(), 1);
  setenv(kRootVar, std::to_string(getpid()).c_str(), 1);
  // Restarts the same binary with the same argv and the new environment; execv returns only on
  // failure.
  execv("/proc/self/exe", argv);
  std::perror("ipc test: re-exec");
  std::_Exit(1);
}

}  // namespace

// The range of request keys of this root, from whichever IPC library the
// test program links (none: only the keys of `threads` count).
namespace zubipc {
// A weak declaration: if no linked library defines it, its address is null, which Leftovers tests
// before calling it.
bool IsRequestKey(int32_t key) __attribute__((weak));
}

namespace ipctest {

std::string Root() {
  const char* r = std::getenv("ZUB_ROOT");
  // Empty when unset, so every path built from it starts at the real root.
  return r ? r : "";
}

// ftok derives the key from that file's inode and device plus project id 1, so anything using the
// same path and id gets the same key; it gives -1 if the file is missing.
int GlobalKey() { return ftok((Root() + ZUBIPC_DAEMON_PATH).c_str(), 1); }

void WriteSettings(const std::vector<std::pair<std::string, std::string>>& values) {
  std::string dir = Root() + "/etc/opt/tarvex/zub";
  MakeDirs(dir);
  std::ofstream f(dir + "/zubsettings.xml");
  f << "<zubSettings>";
  for (const auto& v : values) f << "<" << v.first << ">" << v.second << "</" << v.first << ">";
  f << "</zubSettings>";
}

void ResetControls() {
  zubtest::RemoveTree(Root() + fakeipc::kControlDir);
  MakeDirs(Root() + fakeipc::kControlDir);
}

void WriteControl(const std::string& name, const std::string& text) {
  std::string dir = Root() + fakeipc::kControlDir;
  MakeDirs(dir);
  // Empty text removes the control file instead of writing an empty one.
  if (text.empty()) {
    unlink((dir + "/" + name).c_str());
    return;
  }
  std::ofstream(dir + "/" + name) << text;
}

void WritePidFile(int pid) {
  MakeDirs(Root() + "/var/run");
  std::ofstream(Root() + "/var/run/zubd.pid") << pid;
}

std::vector<std::string> CallsLog() {
  std::ifstream f(Root() + fakeipc::kControlDir + "/calls.log");
  std::vector<std::string> lines;
  // A missing file gives an empty list.
  for (std::string line; std::getline(f, line);) lines.push_back(line);
  return lines;
}

std::string BuildPath(const std::string& rel) { return zubtest::BuildDir() + "/" + rel; }

Child::~Child() {
  // A zero timeout means a child still running is killed with SIGKILL and reaped.
  if (m_pid > 0) Wait(0);
  if (m_fd >= 0) close(m_fd);
}

bool Child::Start(const std::vector<std::string>& argv) {
  int fds[2];
  // Both ends are close-on-exec; the dup2 onto fd 1 makes a copy without that flag, so the child
  // keeps only its stdout end.
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // args[0] is used as a path, with no PATH search, and the child gets this process's environment,
  // ZUB_ROOT included.
  int rc = posix_spawn(&m_pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Closing the parent's copy of the write end lets reads see end of file once the child exits.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    m_pid = -1;
    return false;
  }
  m_fd = fds[0];
  return true;
}

bool Child::ReadLine(std::string* line, double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    // A line already buffered is returned at once, without its newline.
    size_t nl = m_pending.find('\n');
    if (nl != std::string::npos) {
      *line = m_pending.substr(0, nl);
      m_pending.erase(0, nl + 1);
      return true;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    // Past the deadline or without a pipe, any partial line stays in m_pending.
    if (left.count() <= 0 || m_fd < 0) return false;
    struct pollfd pfd = {m_fd, POLLIN, 0};
    // A timeout or an interrupted poll loops back to recheck the deadline.
    if (poll(&pfd, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[4096];
    ssize_t n = read(m_fd, buf, sizeof buf);
    // End of file or a read error returns false even though a partial line may remain buffered.
    if (n <= 0) return false;
    m_pending.append(buf, static_cast<size_t>(n));
  }
}

// Checks every 5 ms. Returns the exit code, or 128 plus the signal number (137 for SIGKILL). When
// there is no child, or the time runs out, it gives -1, and in the timeout case the child is
// killed and reaped first.
int Child::Wait(double seconds) {
  if (m_pid <= 0) return -1;
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  int status = 0;
  for (;;) {
    pid_t r = waitpid(m_pid, &status, WNOHANG);
    if (r == m_pid) break;
    if (std::chrono::steady_clock::now() >= end) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, &status, 0);
      m_pid = -1;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  m_pid = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void Child::Signal(int sig) {
  if (m_pid > 0) kill(m_pid, sig);
}

FakeDaemon::FakeDaemon(bool silent, const std::string& handlerDir) {
  std::vector<std::string> argv = {BuildPath("ipc/tests/fake_zubd"),
                                   handlerDir.empty() ? BuildPath("ipc/tests/fakelib") : handlerDir};
  if (silent) argv.push_back("--silent");
  std::string line;
  // Ready only if the child started and its first line within 10 seconds is exactly "ready".
  m_bReady = m_child.Start(argv) && m_child.ReadLine(&line, 10) && line == "ready";
}

FakeDaemon::~FakeDaemon() {
  if (!m_bStopped) Stop();
}

double FakeDaemon::Stop() {
  // Later calls return the first call's result.
  if (m_bStopped) return m_dStopSeconds;
  m_bStopped = true;
  auto t0 = std::chrono::steady_clock::now();
  m_child.Signal(SIGTERM);
  std::string line;
  // Each "stopped <n>" line sets m_nStopMillis from the text after its 8-character prefix; reading
  // ends at end of file or after 15 seconds without a line.
  while (m_child.ReadLine(&line, 15))
    if (line.rfind("stopped ", 0) == 0) m_nStopMillis = std::atol(line.c_str() + 8);
  // The stop time is recorded only when the daemon exits with status 0.
  if (m_child.Wait(15) == 0)
    m_dStopSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return m_dStopSeconds;
}

std::vector<std::string> Leftovers(const std::set<int>& threads, const std::set<int>& processes) {
  std::vector<std::string> found;
  const int global = GlobalKey();
  // A key is the tests' when it is the daemon's key, when its upper 16 bits equal a listed thread
  // id (0x04D20001 gives 1234), or when the library counts it as a request key.
  auto ours = [&](long key) {
    const int32_t k = static_cast<int32_t>(key);
    return key == global || threads.count(static_cast<int>((static_cast<uint32_t>(key) >> 16))) ||
           (zubipc::IsRequestKey && zubipc::IsRequestKey(k));
  };
  std::ifstream sem("/proc/sysvipc/sem");
  std::string line;
  // Skips the header line.
  std::getline(sem, line);
  while (std::getline(sem, line)) {
    std::istringstream in(line);
    long key;
    // The first column is the key, in decimal.
    if (in >> key && ours(key)) found.push_back("semaphore set: " + line);
  }
  std::ifstream shm("/proc/sysvipc/shm");
  std::getline(shm, line);
  while (std::getline(shm, line)) {
    std::istringstream in(line);
    long key, id, size, cpid;
    std::string perms;
    if (!(in >> key >> id >> perms >> size >> cpid)) continue;
    // A segment already removed goes with its last attachment (a client
    // keeps the daemon's request segment attached until its next request).
    if (key == IPC_PRIVATE && (std::strtol(perms.c_str(), nullptr, 8) & SHM_DEST)) continue;
    // A segment also counts when its creator pid is one of the listed processes.
    if (ours(key) || processes.count(static_cast<int>(cpid))) found.push_back("segment: " + line);
  }
  return found;
}

int32_t LeftoverKey(const std::string& line) {
  // Reads the key after the first colon; "segment: 1234 ..." gives 1234.
  std::istringstream in(line.substr(line.find(':') + 1));
  long key = 0;
  in >> key;
  return static_cast<int32_t>(key);
}

int ThreadId() { return static_cast<int>(gettid()); }

// On success this process gets an IPC namespace of its own; without the privilege for it, unshare
// fails and the result is false.
bool PrivateIpc() { return unshare(CLONE_NEWIPC) == 0; }

int SegmentsMadeBy(int pid) {
  std::ifstream shm("/proc/sysvipc/shm");
  std::string line;
  std::getline(shm, line);
  int count = 0;
  while (std::getline(shm, line)) {
    std::istringstream in(line);
    long key, id, size, cpid;
    std::string perms;
    if (in >> key >> id >> perms >> size >> cpid && cpid == pid) ++count;
  }
  return count;
}

// Starts `processes` stress clients of `threads` threads with one request each, waits until every
// thread has printed its tid and each process has made `threads` segments, then kills them all
// with their requests in flight.
bool KillClientsInFlight(int processes, int threads, std::set<int>* threadIds,
                         std::set<int>* processIds) {
  std::vector<Child> clients(static_cast<size_t>(processes));
  bool started = true;
  for (auto& c : clients) {
    started = started && c.Start({BuildPath("ipc/tests/ipc_stress_client"), std::to_string(threads), "1"});
    // The pid is recorded whenever a child exists, even if an earlier start failed.
    if (c.Pid() > 0) processIds->insert(c.Pid());
  }
  // Each thread names itself, then makes its request's segment and posts it.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (auto& c : clients) {
    std::string line;
    for (int i = 0; started && i < threads; ++i) {
      started = c.ReadLine(&line, 10) && line.rfind("tid ", 0) == 0;
      if (started) threadIds->insert(std::atoi(line.c_str() + 4));
    }
    // The deadline is shared by all clients.
    while (started && SegmentsMadeBy(c.Pid()) < threads)
      if (std::chrono::steady_clock::now() > deadline) started = false;
      else std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The consumers take each posted request at once; give the last ones time.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  for (auto& c : clients) {
    c.Signal(SIGKILL);
    c.Wait(10);  // reaped: a zombie would still count as running
  }
  // False when a start, a tid line or a segment wait failed; the clients are killed either way.
  return started;
}

}  // namespace ipctest
