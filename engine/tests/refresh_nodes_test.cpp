// Cache refresh across the nodes of a stand-in cluster: this process is the
// engine of node n0 (registered, with its work queue running); n1 records
// every "cluster" command it is given, n2 runs the cluster services' own
// command, which writes the refresh request into the node's management
// control file (a plain file here, one per run in a root of its own named
// after the run's start).
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "status/refreshcommand.h"
#include "vek/veksimtest.h"
#include "zub/zuberror.h"
#include "zub/zublog.h"
#include "zub/zubtrace.h"
#include "zubeng/refresh.h"
#include "zubeng/registration.h"
#include "zubeng/vekhandle.h"
#include "zubeng/workqueue.h"
#include "zubtest/zubprocess.h"
#include "zubtest/zubtest.h"

namespace {

using Clock = std::chrono::steady_clock;

// The work queue runs for the whole program: it can be started only once.
class QueueEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(g_cxWorkQueue.Init()); }
  void TearDown() override { g_cxWorkQueue.Deinit(); }
};
const auto* const g_pQueueEnvironment = ::testing::AddGlobalTestEnvironment(new QueueEnvironment);

// Log lines with the moment each was written.
struct XTimedLine {
  Clock::time_point at;
  std::string text;
};
std::mutex g_hLinesMutex;
std::vector<XTimedLine> g_xLines;
void Record(int, const char* line, void*) {
  std::lock_guard<std::mutex> lock(g_hLinesMutex);
  g_xLines.push_back({Clock::now(), line});
}
std::vector<XTimedLine> Lines(const std::string& prefix) {
  std::lock_guard<std::mutex> lock(g_hLinesMutex);
  std::vector<XTimedLine> out;
  for (const auto& l : g_xLines)
    if (l.text.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
  return out;
}

// Ends at once: when it runs shows whether a worker thread was free.
class CProbeWork : public CWork {
 public:
  explicit CProbeWork(Clock::time_point* ran) : CWork(70), m_pRan(ran) {}
  const char* Name() const override { return "CProbeWork"; }
  void Dump(void*) const override {}
  uint32_t DoWork() override {
    *m_pRan = Clock::now();
    return 0;
  }

 private:
  Clock::time_point* m_pRan;
};

void WriteScript(const std::string& path, const std::string& text) {
  unlink(path.c_str());
  std::ofstream(path) << text;
  chmod(path.c_str(), 0755);
}

std::vector<std::string> FileLines(const std::string& path) {
  std::istringstream in(zubtest::ReadFile(path));
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

class RefreshNodes : public ::testing::Test {
 protected:
  void SetUp() override {
    root0_ = sim_.AddNode("n0");
    root1_ = sim_.AddNode("n1");
    root2_ = sim_.AddNode("n2");
    // n1: the arguments it got, with the start and end time of the run.
    WriteScript(root1_ + "/opt/tarvex/vek/bin/cluster",
                "#!/bin/sh\nstart=$(date +%s.%N)\nsleep 0.2\nline=\"$start $(date +%s.%N)\"\n"
                "for a in \"$@\"; do line=\"$line [$a]\"; done\n"
                "printf '%s\\n' \"$line\" >> '" + runs_ + "'\n");
    // n2: the cluster services' command, then what it wrote into the file.
    char real[4096] = {};
    ASSERT_GT(readlink((root2_ + "/opt/tarvex/vek/bin/cluster").c_str(), real, sizeof real - 1), 0);
    WriteScript(root2_ + "/opt/tarvex/vek/bin/cluster",
                "#!/bin/sh\nd='" + files_.path() + "/n2.'$(date +%s%N)\n"
                "mkdir -p \"$d/admin/Tarvex/Cluster\"\n: > \"$d/admin/Tarvex/Cluster/ZUB_Manage.cmd\"\n"
                "ZUB_ROOT=\"$d\" '" + std::string(real) + "' \"$@\" > /dev/null 2>&1\n"
                "mv \"$d/admin/Tarvex/Cluster/ZUB_Manage.cmd\" \"$d/request\"\n");

    g_nLogLevel.store(1);
    ZUBLIB_SetLogHook(Record, nullptr);
    ASSERT_EQ(ZUBLIB_MasterInit(), 0u);
  }
  void TearDown() override {
    ZUBLIB_MasterDeinit();
    ZUBLIB_SetLogHook(nullptr, nullptr);
    g_nLogLevel.store(0);
  }

  vektest::CSimCluster sim_{"clusA", 100, "cn=clusA.ou=kestin.o=tarvex"};
  std::string root0_, root1_, root2_;
  zubtest::TempDir files_{"refresh"};
  const std::string runs_ = files_ / "n1.runs";
  // The requests of n2's runs in the order the runs started.
  std::vector<std::string> Requests() const {
    std::vector<std::string> names;
    if (DIR* dir = opendir(files_.path().c_str())) {
      while (dirent* e = readdir(dir))
        if (std::string(e->d_name).compare(0, 3, "n2.") == 0) names.push_back(e->d_name);
      closedir(dir);
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> out;
    for (const auto& n : names) {
      std::string text = zubtest::ReadFile(files_ / (n + "/request"));
      if (!text.empty()) out.push_back(text);
    }
    return out;
  }
  // Last: this process is the engine of n0 from here on.
  zubtest::ScopedEnv env_{"ZUB_ROOT", (sim_.dir() + "/n0").c_str()};
};

// A burst of announcements: each runs as its own command on every other
// node, in the order they were made, a second or more apart and never
// overlapping, while the other worker threads stay free for other work.
TEST_F(RefreshNodes, BurstRunsInOrderOnOtherNodesOneAtATime) {
  uint32_t number = 99;
  ASSERT_EQ(VEK_NodeNumber(g_hVekLib, &number), VEK_OK);
  char mask[16];
  std::snprintf(mask, sizeof mask, "0x%08x", ZubEng::RefreshNodeMask(number));

  const Clock::time_point queued = Clock::now();
  ASSERT_EQ(ZUBENG_RefreshCacheOnAllNodes(0, 0, "POOL1_SERVER", 12), 0u);
  ASSERT_EQ(ZUBENG_RefreshCacheOnAllNodes(1, 0xFFFFFFFFu, nullptr, 0), 0u);
  ASSERT_EQ(ZUBENG_RefreshCacheOnAllNodes(0, 0, "*", 0), 0u);
  Clock::time_point probed{};
  ASSERT_TRUE(g_cxWorkQueue.AddWork(new CProbeWork(&probed)));

  ASSERT_TRUE(zubtest::WaitFor([&] { return Requests().size() >= 3; }, 15000));
  ASSERT_TRUE(zubtest::WaitFor([&] { return FileLines(runs_).size() >= 3; }, 5000));
  ASSERT_NE(probed, Clock::time_point{});
  EXPECT_LT(std::chrono::duration<double>(probed - queued).count(), 0.5)
      << "the announcements held the worker threads";

  // In this process: the exact command lines, for every node but this one.
  const std::vector<std::string> commands = {"cluster refresh -r POOL1_SERVER.12",
                                             "cluster refresh -p -1 ", "cluster refresh -r"};
  std::vector<XTimedLine> ran =
      Lines("RefreshCacheWork(134.r862): Refreshing other nodes in cluster: Command: ");
  ASSERT_EQ(ran.size(), 3u);
  for (size_t i = 0; i < ran.size(); ++i) {
    EXPECT_EQ(ran[i].text, "RefreshCacheWork(134.r862): Refreshing other nodes in cluster: Command: " +
                               commands[i] + ", Mask: " + mask);
    if (i > 0) {
      EXPECT_GE(std::chrono::duration<double>(ran[i].at - ran[i - 1].at).count(), 1.0) << i;
    }
  }

  // On n1: the argument vectors, one run after the other.
  const std::vector<std::string> argvs = {"[refresh] [-r] [POOL1_SERVER.12]", "[refresh] [-p] [-1]",
                                          "[refresh] [-r]"};
  std::vector<std::string> runs = FileLines(runs_);
  ASSERT_EQ(runs.size(), 3u);
  double lastEnd = 0;
  for (size_t i = 0; i < runs.size(); ++i) {
    double start = 0, end = 0;
    int used = 0;
    ASSERT_EQ(std::sscanf(runs[i].c_str(), "%lf %lf %n", &start, &end, &used), 2) << runs[i];
    EXPECT_EQ(runs[i].substr(static_cast<size_t>(used)), argvs[i]);
    EXPECT_GT(start, lastEnd) << "run " << i << " overlaps the one before";
    lastEnd = end;
  }

  // On n2: the requests the cluster services' command made of them.
  EXPECT_EQ(Requests(),
            (std::vector<std::string>{
                "<zubRequest><zubManage><refresh><resource><name>POOL1_SERVER</name><revision>12"
                "</revision></resource></refresh></zubManage></zubRequest>",
                "<zubRequest><zubManage><refresh><cluster><revision>-1</revision></cluster>"
                "</refresh></zubManage></zubRequest>",
                "<zubRequest><zubManage><refresh><resource/></refresh></zubManage></zubRequest>"}));

  // Never on this node.
  for (const auto& e : sim_.Entries("rexec")) EXPECT_NE(e[4], "n0") << e[6];
}

}  // namespace
