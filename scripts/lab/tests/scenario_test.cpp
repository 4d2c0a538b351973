// The lab's scenarios with their checks, in a private lab folder with its
// own addresses, on the test build's programs: each scenario runs as a
// person runs it (scripts/lab.sh scenario NAME) and passes by its exit status.
#include <unistd.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "afs/afsmounttest.h"
#include "labnet.h"
#include "labprobe.h"
#include "labreaper.h"
#include "zubtest/zubprocess.h"
#include "zubtest/zubtest.h"

namespace {

class ScenarioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AFSTEST_SKIP_WITHOUT_FUSE();
    if (geteuid() != 0) GTEST_SKIP() << "the lab mounts file systems for its nodes: run as root";
    const std::string net = ClaimLabNet();
    ASSERT_FALSE(net.empty()) << "every lab address range is held";
    env_ = {"ZUB_LAB_DIR=" + dir_.path(), "ZUB_LAB_BUILD_DIR=" + zubtest::BuildDir(), "ZUB_LAB_NO_BUILD=1", net};
    // Should ctest end this test at its time limit, the lab goes down all the same.
    reaper_ = std::make_unique<CReaper>(LabDownAndRemove(dir_.path()), env_);
    ASSERT_TRUE(reaper_->Watching());
  }

  void TearDown() override {
    if (up_) Lab({"down"});
    reaper_.reset();
  }

  zubtest::XRun Lab(const std::vector<std::string>& args) {
    std::vector<std::string> argv{zubtest::SourceDir() + "/scripts/lab.sh"};
    argv.insert(argv.end(), args.begin(), args.end());
    if (args[0] == "up") up_ = true;
    return zubtest::RunProgram(argv, env_);
  }

  static bool Engine(const std::string& symbol) {
    return Defines(zubtest::BuildDir() + "/lib/libzubeng.so", symbol);
  }

  zubtest::TempDir dir_{"zubscen"};
  std::vector<std::string> env_;
  std::unique_ptr<CReaper> reaper_;
  bool up_ = false;
};

// The scenarios that share one lab, one after the other.
TEST_F(ScenarioTest, NodeDownAndMigrations) {
  zubtest::XRun r = Lab({"up"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;

  r = Lab({"scenario", "list"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("node-down"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("partition"), std::string::npos) << r.out;

  // A partition needs the clusters in network namespaces: this lab says how.
  r = Lab({"scenario", "partition"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("'scripts/lab.sh up --netns'"), std::string::npos) << r.err;

  // A node lost: the cluster keeps its resources, no peer takes them.
  r = Lab({"scenario", "node-down"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;

  // A migration asked for from a shell through a control file.
  if (Engine("CMigrateWork") && Defines(zubtest::BuildDir() + "/lib/libzubvfs.so", "ZUBVFS_ManageHandler")) {
    r = Lab({"scenario", "migrate"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // Its destination's master killed during the online: back at the source.
    r = Lab({"scenario", "dest-down"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // The source's daemon killed in the middle: the next one finishes it.
    r = Lab({"scenario", "source-daemon-down"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // Two clusters asked to start one resource at once, at nodes that are not
    // their masters by now: one copy, each time.
    r = Lab({"scenario", "race-online"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
  }

  r = Lab({"scenario", "no-such"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("no scenario 'no-such'"), std::string::npos) << r.err;
}

// c1's master node lost while addresses outside the group guess the peers'
// and the administrator's passwords at c1's object manager: the peers never
// count c1 refused or lost beyond its address's move, nothing fails over,
// and the administrator gets in at the new master. In a lab of its own: the
// flood and the failover rule's wait run beside the other labs.
TEST_F(ScenarioTest, NodeDownUnderALoginFlood) {
  if (!Engine("ZubAff::RecvHealthTable")) GTEST_SKIP() << "this build has no failover yet";
  zubtest::XRun r = Lab({"up"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  r = Lab({"scenario", "node-down-flood"});
  const size_t result = r.out.find("\nresult of node-down-flood:");
  std::cout << r.out.substr(result == std::string::npos ? 0 : result) << std::flush;  // the figures, for the log
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  for (const char* line : {"guesses: ", "zubadmin at c1's new object manager, ", "ok   no peer is answered 503 by c1",
                           "ok   no failover was scheduled"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out << r.err;
}

// A whole cluster lost: its resources come up at a peer, each once. In a lab
// of its own, beside the one above: the scenario starts from the resources
// as `up` places them.
TEST_F(ScenarioTest, ClusterDown) {
  if (!Engine("ZubAff::RecvHealthTable") || !Exists(zubtest::BuildDir() + "/bin/nodeshare"))
    GTEST_SKIP() << "this build has no failover yet";
  zubtest::XRun r = Lab({"up"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  r = Lab({"scenario", "cluster-down"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // Its picture: when c1 was lost, who noticed, the decision, where the
  // resource ran.
  const std::string svg = ScenarioPicture(r.out);
  for (const char* word : {"c1 lost at ", ": c1 lost (", "failover off c1 at ", "POOL1_SERVER on c"})
    EXPECT_NE(svg.find(word), std::string::npos) << "the picture lacks: " << word << "\n" << r.out;
  // It leaves the lab as it found it: a second run passes too.
  r = Lab({"scenario", "cluster-down"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
}

}  // namespace
