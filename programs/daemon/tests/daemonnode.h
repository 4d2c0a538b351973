// A node "n0" of the stand-in cluster "clusA", joined, whose root is the
// private installation root of ipctestenv (its daemon program file gives a
// key of its own), with the folders the daemon writes and the directory's
// gateway; zubd runs as the test starts it, is stopped at the end, and its
// output is shown when the test failed.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "ipctestenv.h"
#include "vek/veksimtest.h"
#include "zubdir/zubdir.h"
#include "zubtest/zubprocess.h"
#include "zubtest/zubtest.h"

namespace daemontest {

inline std::string Zubd() { return zubtest::BuildDir() + "/bin/zubd"; }

class DaemonNode : public ::testing::Test {
 protected:
  // `logName`: the stem of the folder that holds zubd's output.
  explicit DaemonNode(const char* logName) : log_(logName) {}

  void SetUp() override {
    root_ = ipctest::Root();
    for (const char* dir : {"/var", "/var/run", "/tmp", "/etc", "/etc/opt", "/etc/opt/tarvex",
                            "/etc/opt/tarvex/zub"})
      mkdir((root_ + dir).c_str(), 0755);
    ASSERT_TRUE(dir_.Running());
    ASSERT_TRUE(dir_.InstallGateway(root_));
    sim_.Must({"ADDNODE", "n0", root_});
    sim_.Must({"JOIN", "n0"});
  }
  void TearDown() override {
    if (pid_ > 0) zubtest::StopProgram(pid_, 10000, SIGKILL);
    if (HasFailure()) fprintf(stderr, "--- zubd output ---\n%s", Output().c_str());
  }

  // Starts zubd in the foreground on the node: false when it did not start.
  bool StartZubd() {
    pid_ = zubtest::StartProgram({Zubd(), "-d"}, {"ZUB_ROOT=" + root_}, log_ / "zubd.log");
    return pid_ > 0;
  }
  std::string Output() const { return zubtest::ReadFile(log_ / "zubd.log"); }

  zubdir::DirectoryServer dir_{"clusA"};
  vektest::CSimCluster sim_{"clusA", 100, "cn=clusA.ou=kestin.o=tarvex"};
  std::string root_;
  zubtest::TempDir log_;
  pid_t pid_ = -1;
};

}  // namespace daemontest
