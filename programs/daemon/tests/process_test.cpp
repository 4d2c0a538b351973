// The daemon program as a process: foreground and background runs on a node
// of a stand-in cluster, its signals, the running check and the exit status.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "vek/veksimtest.h"
#include "zubdir/zubdir.h"
#include "zubtest/zubipckey.h"
#include "zubtest/zubprocess.h"
#include "zubtest/zubtest.h"

namespace {

using zubtest::WaitFor;

std::string Zubd() { return zubtest::BuildDir() + "/bin/zubd"; }

// The pid in the node's pid file, or 0.
pid_t PidFromFile(const std::string& root) {
  std::string text = zubtest::ReadFile(root + "/var/run/zubd.pid");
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

const char kInitLine[] = "ZubEng(156.r862): Initializing ZUB daemon";
const char kShutdownLine[] = "ZubEng(445.r862): ZUB daemon is shutting down (0)";

// A node of a stand-in cluster, joined, with the folders the daemon writes
// and a directory holding the cluster object that start-up reads.
class Daemon : public ::testing::Test {
 protected:
  Daemon() : root_(sim_.AddNode("n0")) {
    for (const char* dir : {"/var", "/var/run", "/tmp", "/etc", "/etc/opt", "/etc/opt/tarvex",
                            "/etc/opt/tarvex/zub"})
      mkdir((root_ + dir).c_str(), 0755);
    EXPECT_TRUE(dir_.InstallGateway(root_));
    // The daemon serves IPC: its key comes from the root's daemon program,
    // its objects belong to the group the settings name.
    EXPECT_TRUE(zubtest::MakeDaemonProgram(root_));
    EXPECT_TRUE(dir_.Apply("dn: " + dir_.Get("ZUBDIR_CLUSTER_DN") +
                           "\nchangetype: modify\nreplace: vEKZUBSettings\n" +
                           zubdir::LdifValue("vEKZUBSettings", zubtest::AdminGroupSettings())));
  }
  ~Daemon() override {
    if (pid_ > 0) zubtest::StopProgram(pid_, 5000, SIGKILL);
    zubtest::RemoveGlobalIpcObjects(root_);
    if (HasFailure()) fprintf(stderr, "--- zubd output ---\n%s", Output().c_str());
  }

  // zubd started by the test, its output (the log's copy on stderr) in a file.
  void Start(const std::vector<std::string>& options) {
    std::vector<std::string> argv{Zubd()};
    argv.insert(argv.end(), options.begin(), options.end());
    pid_ = zubtest::StartProgram(argv, {"ZUB_ROOT=" + root_}, log_ / "zubd.log");
    ASSERT_GT(pid_, 0);
  }
  // Up: its handlers are in place and start-up has passed the steps that
  // wait (registration, settings), so that a signal ends a running daemon
  // rather than its start-up.
  bool Ready(pid_t pid) const {
    return HandlesSignals(pid) &&
           !zubtest::ReadFile(root_ + "/etc/opt/tarvex/zub/zubsettings.xml").empty();
  }
  // The bounds are far ones: a sanitized daemon beside a loaded machine's
  // other tests starts and ends in seconds, not in milliseconds.
  bool WaitReady() { return WaitFor([this] { return Ready(pid_); }, 60000); }
  // Sends the signal and returns the exit status.
  int Stop(int signal) {
    int status = zubtest::StopProgram(pid_, 60000, signal);
    pid_ = -1;
    return status;
  }
  std::string Output() const { return zubtest::ReadFile(log_ / "zubd.log"); }

  zubdir::DirectoryServer dir_{"clusA"};
  vektest::CSimCluster sim_{"clusA", 100, "cn=clusA.ou=kestin.o=tarvex"};
  std::string root_;
  zubtest::TempDir log_{"zubdlog"};
  pid_t pid_ = -1;
};

// In the foreground the daemon logs to stderr, ignores SIGHUP, refuses a
// second start with 114 and ends with status 0 on SIGTERM.
TEST_F(Daemon, ForegroundRunsUntilTerm) {
  Start({"-d"});
  ASSERT_TRUE(WaitReady()) << Output();
  EXPECT_NE(Output().find(kInitLine), std::string::npos);
  EXPECT_EQ(PidFromFile(root_), pid_);

  kill(pid_, SIGHUP);
  zubtest::XRun second = zubtest::RunProgram({Zubd(), "-d", "-v"}, {"ZUB_ROOT=" + root_});
  EXPECT_EQ(second.status, 114);
  EXPECT_EQ(second.err, "Daemon is already running : process id=" + std::to_string(pid_) + "\n");
  EXPECT_EQ(zubtest::WaitExit(pid_, 300), -2) << "SIGHUP ended the daemon";

  EXPECT_EQ(Stop(SIGTERM), 0);
  EXPECT_NE(Output().find(kShutdownLine), std::string::npos);
  EXPECT_EQ(access((root_ + "/var/run/zubd.pid").c_str(), F_OK), -1) << "pid file left behind";
}

// A pid file naming a process that is not the daemon does not block the
// start; an unknown option draws the parser's complaint and is ignored.
TEST_F(Daemon, StalePidFileAndUnknownOptionDoNotBlock) {
  pid_t other = zubtest::StartProgram({"/bin/sleep", "600"});  // outlives the start however slow
  ASSERT_GT(other, 0);
  std::ofstream(root_ + "/var/run/zubd.pid") << other;

  Start({"-d", "-x"});
  ASSERT_TRUE(WaitReady()) << Output();
  EXPECT_EQ(PidFromFile(root_), pid_);
  EXPECT_NE(Output().find("invalid option"), std::string::npos);
  EXPECT_NE(Output().find(kInitLine), std::string::npos);

  EXPECT_EQ(Stop(SIGINT), 0);
  zubtest::StopProgram(other, 5000, SIGKILL);
}

// Without -d the command returns at once with 0; the detached child runs
// with "/dev/null" as its standard streams until SIGTERM.
TEST_F(Daemon, BackgroundDetachesWithNullStreams) {
  // The detached child becomes ours when its parent ends, so it can be reaped.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  zubtest::XRun run = zubtest::RunProgram({Zubd()}, {"ZUB_ROOT=" + root_});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");

  ASSERT_TRUE(WaitFor([&] { return (pid_ = PidFromFile(root_)) > 0 && Ready(pid_); }, 60000));
  for (int fd = 0; fd <= 2; ++fd) {
    char target[256] = {};
    std::string link = "/proc/" + std::to_string(pid_) + "/fd/" + std::to_string(fd);
    ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0) << link;
    EXPECT_STREQ(target, "/dev/null") << "descriptor " << fd;
  }
  EXPECT_EQ(getsid(pid_), pid_) << "the child leads a session of its own";
  EXPECT_EQ(Stop(SIGTERM), 0);
}

// The engine's negative start-up result becomes the exit status, low eight
// bits: a pid file that cannot be written gives -6, 250.
TEST_F(Daemon, StartupFailureIsTheExitStatus) {
  mkdir((root_ + "/var/run/zubd.pid").c_str(), 0755);
  Start({"-d"});
  EXPECT_EQ(zubtest::WaitExit(pid_, 60000), 250);
  pid_ = -1;
  EXPECT_NE(Output().find(kInitLine), std::string::npos);
  EXPECT_EQ(Output().find("is shutting down"), std::string::npos);
}

}  // namespace
