// The measuring loops against the cluster services stand-in, run in the
// foreground (-d), whose log lines also go to standard error.
#include <gtest/gtest.h>

#include <algorithm>

#include "montest.h"
#include "vek/veksimtest.h"

using montest::PidFile;
using montest::Program;

namespace {

// Overlapping occurrences are counted too, because each search restarts one character past the
// previous match.
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
  return n;
}

// Pids and log paths are kept by program name. TearDown stops whatever is still in pids, and tests
// clear it after stopping their own programs.
class MeasuringLoop : public ::testing::Test {
 protected:
  // Both programs on node n0 of `sim`, measuring every `interval` seconds.
  void StartBoth(vektest::CSimCluster& sim, const std::string& interval) {
    // Both loops run with n0's root as ZUB_ROOT, so they measure from node n0.
    root = sim.Root("n0");
    for (const std::string name : {"nodeshare", "nodetally"}) {
      logs[name] = dir / (name + ".log");
      pids[name] = zubtest::StartProgram(
          {Program(name), "-d", "-s", "-l" + interval, "-cc1", "-u", "127.0.0.1:1"}, {"ZUB_ROOT=" + root}, logs[name]);
      ASSERT_GT(pids[name], 0);
    }
  }
  // Polls the whole log file for the line, for 10 seconds by default.
  bool LogShows(const std::string& name, const std::string& line, int ms = 10000) {
    return zubtest::WaitFor([&] { return zubtest::ReadFile(logs[name]).find(line) != std::string::npos; }, ms);
  }
  void TearDown() override {
    for (auto& p : pids) zubtest::StopProgram(p.second, 5000);
  }

  zubtest::TempDir dir{"monloop"};
  std::string root;
  std::map<std::string, std::string> logs;
  std::map<std::string, pid_t> pids;
};

TEST_F(MeasuringLoop, BothFormulasFollowTheMembership) {
  struct Case {
    int nodes, gone;  // configured nodes; how many of them (not n0) are killed
    int share, tally;
  } cases[] = {{4, 1, 25, 1}, {3, 1, 33, 1}, {3, 2, 67, 2}, {2, 0, 0, 0}};
  // Each case builds a new simulated cluster and fresh programs. Both must first log the full
  // membership with health 0. Then the highest-numbered nodes are killed, never n0, and the new
  // counts must appear. Example: with 3 nodes and 2 gone, 1 member is left, giving share 67 and
  // tally 2.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.nodes) + " nodes, " + std::to_string(c.gone) + " gone");
    vektest::CSimCluster sim("c1");
    for (int i = 0; i < c.nodes; ++i) sim.AddNode("n" + std::to_string(i));
    StartBoth(sim, "1");
    const std::string all = "node count=" + std::to_string(c.nodes) + ",member count=" + std::to_string(c.nodes);
    ASSERT_TRUE(LogShows("nodeshare", "NodePercent(188.r862): " + all + ",health=0"));
    ASSERT_TRUE(LogShows("nodetally", "NodeCount(176.r862): " + all + ",health=0"));
    for (int i = 1; i <= c.gone; ++i) sim.Must({"KILL", "n" + std::to_string(c.nodes - i)});
    const std::string now =
        "node count=" + std::to_string(c.nodes) + ",member count=" + std::to_string(c.nodes - c.gone);
    EXPECT_TRUE(LogShows("nodeshare", "NodePercent(188.r862): " + now + ",health=" + std::to_string(c.share)));
    EXPECT_TRUE(LogShows("nodetally", "NodeCount(176.r862): " + now + ",health=" + std::to_string(c.tally)));
    // Each program must exit 0 and remove its pid file; pids is cleared so that TearDown does not
    // stop them again.
    for (auto& p : pids) {
      EXPECT_EQ(zubtest::StopProgram(p.second, 5000), 0) << p.first;
      EXPECT_EQ(access(PidFile(root, p.first).c_str(), F_OK), -1) << p.first;
    }
    pids.clear();
  }
}

TEST_F(MeasuringLoop, AStopDuringTheSleepEndsTheLoopWithoutAMeasurement) {
  vektest::CSimCluster sim("c1");
  sim.AddNode("n0");
  StartBoth(sim, "60");
  // The stop is sent only after both loops have logged Started, with the 60-second interval still
  // running.
  ASSERT_TRUE(LogShows("nodeshare", "NodePercent(124.r862): Started."));
  ASSERT_TRUE(LogShows("nodetally", "NodeCount(124.r862): Started."));
  for (auto& p : pids) {
    // Far sooner than the 60-second sleep.
    EXPECT_EQ(zubtest::StopProgram(p.second, 5000), 0) << p.first;
    const std::string log = zubtest::ReadFile(logs[p.first]);
    EXPECT_EQ(log.find("node count="), std::string::npos) << log;
    EXPECT_NE(log.find(p.first == "nodeshare" ? "NodePercent(231.r862): Stopped." : "NodeCount(219.r862): Stopped."),
              std::string::npos)
        << log;
    // Both programs end through the same exit log line, here with status 0.
    EXPECT_NE(log.find("(48.r862): exit : 0"), std::string::npos) << log;
  }
  pids.clear();
}

TEST_F(MeasuringLoop, AnIntervalBelowOneSecondIsOneSecond) {
  vektest::CSimCluster sim("c1");
  sim.AddNode("n0");
  StartBoth(sim, "0");
  ASSERT_TRUE(LogShows("nodeshare", "NodePercent(188.r862): node count=1"));
  // If -l0 is taken as one second, waiting 2.5 seconds after the first measurement allows only a
  // few more. The bound of five leaves a margin, while a zero-second loop would log far more.
  usleep(2500 * 1000);
  EXPECT_LE(Count(zubtest::ReadFile(logs["nodeshare"]), "node count="), 5u);
  EXPECT_LE(Count(zubtest::ReadFile(logs["nodetally"]), "node count="), 5u);
}

TEST_F(MeasuringLoop, WithoutClusterServicesTheLoopDoesNotStart) {
  zubtest::TempDir node("monnode");
  for (const std::string name : {"nodeshare", "nodetally"}) {
    // An empty directory as ZUB_ROOT offers no cluster services, so registration fails and the
    // program exits 255 without starting the loop. With -d its messages reach standard error.
    zubtest::XRun r = zubtest::RunProgram({Program(name), "-d", "-s", "-cc1", "-uh"}, {"ZUB_ROOT=" + node.path()});
    EXPECT_EQ(r.status, 255) << name;
    const std::string unit = name == "nodeshare" ? "NodePercent" : "NodeCount";
    EXPECT_NE(r.err.find(unit + "(111.r862): Error registering with vek : 16"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(unit + "(48.r862): exit : -1"), std::string::npos) << r.err;
  }
}

}  // namespace
