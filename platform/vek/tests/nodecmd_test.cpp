// The node commands: "cluster refresh" and "vek-configd.py -init".
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "vek/veksimtest.h"

namespace {

using zubtest::RunProgram;
using zubtest::ReadFile;

// The control-file text the cluster command is expected to write, for one refresh element.
std::string Request(const std::string& refresh) {
  return "<zubRequest><zubManage>" + refresh + "</zubManage></zubRequest>";
}

TEST(ClusterCommand, RefreshOptionsBecomeTheRefreshRequest) {
  // A plain file in place of the daemon's management control file keeps what
  // the command wrote (and gives no reply, so the command reports failure).
  zubtest::TempDir root;
  // The request lands in the node's admin/Tarvex/Cluster/ZUB_Manage.cmd under ZUB_ROOT.
  std::string dir = root / "admin/Tarvex/Cluster", file = dir + "/ZUB_Manage.cmd";
  std::filesystem::create_directories(dir);
  const std::string cluster = vektest::BinDir() + "/cluster";
  struct {
    std::vector<std::string> args;
    std::string refresh;
  } cases[] = {
      {{}, "<refresh/>"},
      {{"-p", "5"}, "<refresh><cluster><revision>5</revision></cluster></refresh>"},
      {{"-p", "-1", "-r"},
       "<refresh><cluster><revision>-1</revision></cluster><resource/></refresh>"},
      {{"-r", "-p", "0"}, "<refresh><cluster><revision>0</revision></cluster><resource/></refresh>"},
      {{"-r", "my.res.12"},
       "<refresh><resource><name>my.res</name><revision>12</revision></resource></refresh>"},
  };
  for (const auto& c : cases) {
    // The file is truncated before each run, so ReadFile sees only that run's request.
    std::ofstream(file, std::ios::trunc).flush();
    std::vector<std::string> argv{cluster, "refresh"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    zubtest::XRun r = RunProgram(argv, {"ZUB_ROOT=" + root.path()});
    EXPECT_EQ(ReadFile(file), Request(c.refresh)) << c.refresh;
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("the refresh did not succeed"), std::string::npos);
  }
}

TEST(ClusterCommand, BadArgumentsAndAMissingControlFile) {
  zubtest::TempDir root;
  const std::string cluster = vektest::BinDir() + "/cluster";
  struct {
    // Usage errors exit with 2. Only an unopenable control file exits with 1, because this root
    // has no admin folder. A non-numeric revision such as R1.x is refused.
    std::vector<std::string> args;
    int status;
    std::string message;
  } cases[] = {
      {{}, 2, "no command given"},
      {{"reboot"}, 2, "unknown command 'reboot'"},
      {{"refresh", "-p"}, 2, "-p needs a revision number"},
      {{"refresh", "-p", "seven"}, 2, "-p needs a revision number"},
      {{"refresh", "-p", "1", "-p", "2"}, 2, "-p given twice"},
      {{"refresh", "-r", "nodot"}, 2, "-r takes NAME.REVISION, not 'nodot'"},
      {{"refresh", "-r", "R1.x"}, 2, "-r takes NAME.REVISION"},
      {{"refresh", "-r", "<evil/>.1"}, 2, "unusable resource name"},
      {{"refresh", "-q"}, 2, "unexpected argument '-q'"},
      {{"refresh", "-p", "3"}, 1, "cannot open " + root.path() + "/admin/Tarvex/Cluster/ZUB_Manage.cmd"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv{cluster};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    zubtest::XRun r = RunProgram(argv, {"ZUB_ROOT=" + root.path()});
    EXPECT_EQ(r.status, c.status) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

TEST(ConfigScript, InitReportsToTheNodesSimulator) {
  vektest::CSimCluster sim;
  std::string root = sim.AddNode("n0");
  // The script is expected in the node's root under opt/tarvex/vek/bin, where the simulator's node
  // tools are installed.
  std::string script = root + "/opt/tarvex/vek/bin/vek-configd.py";
  EXPECT_EQ(RunProgram({script, "-init"}, {"ZUB_ROOT=" + root}).status, 0);
  auto log = sim.Entries("configd");
  ASSERT_EQ(log.size(), 1u);
  // In an Entries row, field 4 is the node name and field 6 is the detail, here the script's
  // argument.
  EXPECT_EQ(log[0][4], "n0");
  EXPECT_EQ(log[0][6], "-init");

  // Without -init the script prints usage and exits 2. A root that has no simulator gives exit 1.
  zubtest::XRun r = RunProgram({script}, {"ZUB_ROOT=" + root});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("usage: vek-configd.py -init"), std::string::npos);
  zubtest::TempDir elsewhere;
  r = RunProgram({script, "-init"}, {"ZUB_ROOT=" + elsewhere.path()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot reach the cluster services"), std::string::npos);
}

}  // namespace
