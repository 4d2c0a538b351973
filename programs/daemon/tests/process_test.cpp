// The daemon program as a process: foreground and background runs on a node
// of a stand-in cluster, its signals, the running check and the exit status.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "vek/veksimtest.h"
#include "zubtest/zubtest.h"

namespace {

using vektest::WaitFor;

std::string Zubd() { return zubtest::BuildDir() + "/bin/zubd"; }

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The pid in the node's pid file, or 0.
pid_t PidFromFile(const std::string& root) {
  std::string text = Slurp(root + "/var/run/zubd.pid");
  return text.empty() ? 0 : static_cast<pid_t>(std::stol(text));
}

// True once the process catches SIGHUP, SIGINT and SIGTERM: its handlers are
// in place, so a signal from here takes the daemon's own path.
bool HandlesSignals(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigCgt:", 0) == 0) {
      unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
      const unsigned long long wanted = (1ull << (SIGHUP - 1)) | (1ull << (SIGINT - 1)) |
                                        (1ull << (SIGTERM - 1));
      return (mask & wanted) == wanted;
    }
  }
  return false;
}

// Exit status of a child of this process after at most `ms`, -1 when it is
// still running, -2 when it did not exit normally.
int WaitExit(pid_t pid, int ms) {
  int status = 0;
  pid_t done = 0;
  WaitFor([&] { return (done = waitpid(pid, &status, WNOHANG)) != 0; }, ms);
  if (done != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}

// zubd started directly by the test, its output in files of its own.
class CDaemon {
 public:
  CDaemon(const std::string& root, const std::vector<std::string>& args) : dir_("zubdrun") {
    err_ = dir_ / "stderr";
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive a crashed test
      FILE* e = freopen(err_.c_str(), "w", stderr);
      FILE* o = freopen((dir_ / "stdout").c_str(), "w", stdout);
      (void)e;
      (void)o;
      setenv("ZUB_ROOT", root.c_str(), 1);
      std::string program = Zubd();
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
  }
  ~CDaemon() {
    if (pid_ > 0 && WaitExit(pid_, 0) == -1) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (::testing::Test::HasFailure()) fprintf(stderr, "--- zubd stderr ---\n%s", Err().c_str());
  }
  CDaemon(const CDaemon&) = delete;
  CDaemon& operator=(const CDaemon&) = delete;

  pid_t pid() const { return pid_; }
  std::string Err() const { return Slurp(err_); }
  bool WaitReady() { return WaitFor([this] { return HandlesSignals(pid_); }, 10000); }
  // Ends the run: the exit status, or -1/-2 as WaitExit.
  int Finish(int ms = 10000) {
    int status = WaitExit(pid_, ms);
    if (status != -1) pid_ = -1;
    return status;
  }

 private:
  zubtest::TempDir dir_;
  std::string err_;
  pid_t pid_ = -1;
};

const char kInitLine[] = "ZubEng(156.r862): Initializing ZUB daemon";
const char kShutdownLine[] = "ZubEng(445.r862): ZUB daemon is shutting down (0)";

class Daemon : public ::testing::Test {
 protected:
  Daemon() : root_(sim_.AddNode("n0")) {
    mkdir((root_ + "/var").c_str(), 0755);
    mkdir((root_ + "/var/run").c_str(), 0755);
    mkdir((root_ + "/tmp").c_str(), 0755);
  }
  vektest::CSimCluster sim_{"clusA"};
  std::string root_;
};

// In the foreground the daemon logs to stderr, ignores SIGHUP, refuses a
// second start with 114 and ends with status 0 on SIGTERM.
TEST_F(Daemon, ForegroundRunsUntilTerm) {
  CDaemon daemon(root_, {"-d"});
  ASSERT_TRUE(daemon.WaitReady()) << daemon.Err();
  EXPECT_NE(daemon.Err().find(kInitLine), std::string::npos);
  EXPECT_EQ(PidFromFile(root_), daemon.pid());

  kill(daemon.pid(), SIGHUP);
  vektest::XRun second = vektest::RunProgram({Zubd(), "-d", "-v"}, {"ZUB_ROOT=" + root_});
  EXPECT_EQ(second.status, 114);
  EXPECT_EQ(second.err, "Daemon is already running : process id=" + std::to_string(daemon.pid()) + "\n");
  EXPECT_EQ(WaitExit(daemon.pid(), 300), -1) << "SIGHUP ended the daemon";

  kill(daemon.pid(), SIGTERM);
  EXPECT_EQ(daemon.Finish(), 0);
  EXPECT_NE(daemon.Err().find(kShutdownLine), std::string::npos);
  EXPECT_EQ(access((root_ + "/var/run/zubd.pid").c_str(), F_OK), -1) << "pid file left behind";
}

// A pid file naming a process that is not the daemon does not block the
// start; an unknown option draws the parser's complaint and is ignored.
TEST_F(Daemon, StalePidFileAndUnknownOptionDoNotBlock) {
  pid_t other = fork();
  if (other == 0) {
    execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
    _exit(127);
  }
  std::ofstream(root_ + "/var/run/zubd.pid") << other;

  CDaemon daemon(root_, {"-d", "-x"});
  ASSERT_TRUE(daemon.WaitReady()) << daemon.Err();
  EXPECT_EQ(PidFromFile(root_), daemon.pid());
  std::string err = daemon.Err();
  EXPECT_NE(err.find("invalid option"), std::string::npos);
  EXPECT_NE(err.find(kInitLine), std::string::npos);

  kill(daemon.pid(), SIGINT);
  EXPECT_EQ(daemon.Finish(), 0);
  kill(other, SIGKILL);
  waitpid(other, nullptr, 0);
}

// Without -d the command returns at once with 0; the detached child runs
// with "/dev/null" as its standard streams until SIGTERM.
TEST_F(Daemon, BackgroundDetachesWithNullStreams) {
  // The detached child becomes ours when its parent ends, so it can be reaped.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  vektest::XRun run = vektest::RunProgram({Zubd()}, {"ZUB_ROOT=" + root_});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");

  pid_t pid = 0;
  ASSERT_TRUE(WaitFor([&] { return (pid = PidFromFile(root_)) > 0 && HandlesSignals(pid); }, 10000));
  for (int fd = 0; fd <= 2; ++fd) {
    char target[256] = {};
    std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
    ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0) << link;
    EXPECT_STREQ(target, "/dev/null") << "descriptor " << fd;
  }
  EXPECT_EQ(getsid(pid), pid) << "the child leads a session of its own";

  kill(pid, SIGTERM);
  int status = WaitExit(pid, 10000);
  if (status == -1) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  EXPECT_EQ(status, 0);
}

// The engine's negative start-up result becomes the exit status, low eight
// bits: a pid file that cannot be written gives -6, 250.
TEST_F(Daemon, StartupFailureIsTheExitStatus) {
  mkdir((root_ + "/var/run/zubd.pid").c_str(), 0755);
  CDaemon daemon(root_, {"-d"});
  EXPECT_EQ(daemon.Finish(), 250);
  EXPECT_NE(daemon.Err().find(kInitLine), std::string::npos);
  EXPECT_EQ(daemon.Err().find("is shutting down"), std::string::npos);
}

}  // namespace
