// The monitor framework as the engine sees it: command line and exit
// statuses, the pid file, background start and stop.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "montest.h"
#include "vek/veksimtest.h"

using montest::Gone;
using montest::PidFile;
using montest::PidOf;
using montest::Program;

namespace {

std::string Usage(const std::string& program) {
  return "usage: " + program +
         " [-d] -s -c<cluster-name> -u<cimom-url> [-l<looks-alive>] [-i<is-alive>] "
         "[-p<peer-cluster-name,cimom-url>...] [-o<optional-arg>]\n"
         "usage: " + program + " -x\n\n"
         "\t-d Debug mode. Keep monitor in foreground. (no fork, use in conjunction with -s)\n"
         "\t-s Start monitor.\n"
         "\t-c Name of cluster to which the monitor will report.\n"
         "\t-u URL of CIMOM to which the monitor will report.\n"
         "\t-l (Optional) Short polling interval for monitoring. (defaults to 10 seconds).\n"
         "\t-i (Optional) Long polling interval for monitoring. (defaults to 60 seconds).\n"
         "\t-p (Optional) List of peer cluster information.\n"
         "\t-o (Optional) Optional monitor specific argument.\n\n"
         "\t-x Stop monitor.\n";
}

TEST(MonitorCommandLine, ExitStatusesAndUsage) {
  zubtest::TempRoot root;  // no cluster services here: a started loop cannot register
  root.MakeDirs("/var/run");
  struct Case {
    std::vector<std::string> args;
    int status;
    bool usage;
  } cases[] = {
      {{}, 22, true},
      {{"-s", "-cc1"}, 22, true},
      {{"-s", "-u", "https://127.0.0.1:5989"}, 22, true},
      {{"-d", "-l", "5"}, 22, true},
      {{"-pa,1", "-pb,2", "-pc,3", "-pd,4", "-pe,5", "-s", "-cc1", "-uh"}, 7, false},
      {{"-q"}, 255, false},
      {{"-s", "-c"}, 255, false},
      {{"-x"}, 3, false},
      // -s with -x is a start; values attached or separate; a loop that
      // cannot register ends with -1.
      {{"-d", "-s", "-x", "-cc1", "-u", "https://127.0.0.1:5989", "-l0", "-i", "1", "-pc2,u", "-oarg"}, 255,
       false},
  };
  for (const std::string name : {"nodeshare", "nodetally"}) {
    for (const Case& c : cases) {
      std::vector<std::string> argv{Program(name)};
      argv.insert(argv.end(), c.args.begin(), c.args.end());
      zubtest::XRun r = zubtest::RunProgram(argv);
      std::string shown;
      for (const auto& a : c.args) shown += a + " ";
      EXPECT_EQ(r.status, c.status) << name << " " << shown << r.err;
      if (c.usage) {
        EXPECT_EQ(r.err, Usage(argv[0])) << name << " " << shown;
      } else {
        EXPECT_EQ(r.err.find("usage:"), std::string::npos) << name << " " << shown;
      }
      EXPECT_EQ(access(PidFile(root.path(), name).c_str(), F_OK), -1) << name << " " << shown;
    }
  }
}

class MonitorProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    root = sim.AddNode("n0");
    mkdir((root + "/var").c_str(), 0755);
    mkdir((root + "/var/run").c_str(), 0755);
  }
  void TearDown() override {
    for (const std::string name : {"nodeshare", "nodetally"}) {
      pid_t pid = PidOf(root, name);
      if (pid > 0 && !Gone(pid)) kill(pid, SIGKILL);
    }
  }
  zubtest::XRun Run(const std::string& name, std::vector<std::string> args) {
    args.insert(args.begin(), Program(name));
    return zubtest::RunProgram(args, {"ZUB_ROOT=" + root});
  }
  // A start whose loop would sleep far longer than any test waits.
  zubtest::XRun Start(const std::string& name) {
    return Run(name, {"-s", "-l", "60", "-cc1", "-u", "https://127.0.0.1:1"});
  }

  vektest::CSimCluster sim{"c1"};
  std::string root;
};

TEST_F(MonitorProcess, StartWritesThePidFileStopEndsTheSleep) {
  for (const std::string name : {"nodeshare", "nodetally"}) {
    const std::string pidFile = PidFile(root, name);
    ASSERT_EQ(Start(name).status, 0) << name;
    // The start returns once the pid file is there.
    struct stat st;
    ASSERT_EQ(stat(pidFile.c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_mode & 07777, 0400u) << name;
    const std::string text = zubtest::ReadFile(pidFile);
    const pid_t pid = PidOf(root, name);
    ASSERT_GT(pid, 0) << name;
    EXPECT_EQ(text, std::to_string(pid)) << name;  // decimal, no line end
    EXPECT_FALSE(Gone(pid)) << name;

    zubtest::XRun second = Start(name);
    EXPECT_EQ(second.status, 114) << name << second.err;
    EXPECT_EQ(PidOf(root, name), pid) << name;

    // Stopped at once: the 60-second sleep is cut short.
    EXPECT_EQ(Run(name, {"-x"}).status, 0) << name;
    EXPECT_TRUE(zubtest::WaitFor([&] { return Gone(pid); }, 10000)) << name;
    EXPECT_EQ(access(pidFile.c_str(), F_OK), -1) << name;
    EXPECT_EQ(Run(name, {"-x"}).status, 3) << name;
  }
}

TEST_F(MonitorProcess, APidFileNamingAnotherProcessIsNeitherSignalledNorBelieved) {
  // A live process that is not the monitor (its pid reused), a dead one,
  // and texts that only begin like a pid.
  pid_t other = zubtest::StartProgram({"/bin/sleep", "600"});
  ASSERT_GT(other, 0);
  pid_t dead = fork();
  if (dead == 0) _exit(0);
  waitpid(dead, nullptr, 0);
  const std::string pidFile = PidFile(root, "nodeshare");
  for (const std::string& text :
       {std::to_string(other), std::to_string(dead), std::to_string(other) + "0", std::to_string(other) + "\n1",
        std::string("abc"), std::string()}) {
    unlink(pidFile.c_str());
    montest::WriteFile(pidFile, text);
    EXPECT_EQ(Run("nodeshare", {"-x"}).status, 3) << text;
    EXPECT_EQ(zubtest::WaitExit(other, 0), -2) << "signalled by a stop with " << text;
  }
  // A start over a stale pid file proceeds and replaces it.
  ASSERT_EQ(Start("nodeshare").status, 0);
  const pid_t pid = PidOf(root, "nodeshare");
  EXPECT_NE(pid, other);
  EXPECT_EQ(Run("nodeshare", {"-x"}).status, 0);
  EXPECT_TRUE(zubtest::WaitFor([&] { return Gone(pid); }, 10000));
  EXPECT_EQ(zubtest::WaitExit(other, 0), -2);
  zubtest::StopProgram(other);
}

}  // namespace
