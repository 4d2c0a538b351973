#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "afftest.h"
#include "monitorwork.h"

using namespace ZubAff;

namespace {

// A monitor program that records each call ("name args...") and exits with
// the next planned status (start 0 and stop 3 when none is planned). A
// stop that answers 0 signals the process its pid file names, if any.
const char kFakeMonitor[] =
    "#!/bin/sh\n"
    "echo \"$(basename \"$0\") $*\" >> \"$ZUB_ROOT/calls\"\n"
    "plan=\"$ZUB_ROOT/plan.$(basename \"$0\")\"\n"
    "pidfile=\"$ZUB_ROOT/var/run/$(basename \"$0\").pid\"\n"
    "code=\n"
    "if [ -s \"$plan\" ]; then code=$(head -n1 \"$plan\"); sed -i 1d \"$plan\"; fi\n"
    "if [ \"$1\" = -x ]; then\n"
    "  code=${code:-3}\n"
    "  if [ \"$code\" = 0 ] && [ -s \"$pidfile\" ] && [ -e \"$ZUB_ROOT/signal\" ]; then kill $(cat \"$pidfile\"); fi\n"
    "fi\n"
    "exit ${code:-0}\n";

_XZUBMONITOR* Monitor(const char* name, uint32_t isAlive = 2, const char* params = nullptr,
                      const char* cluster = "C1", uint32_t flags = 0x7) {
  _XZUBMONITOR* m = ZUBLIB_AllocMonitor();
  snprintf(m->szName, sizeof m->szName, "%s", name);
  m->dwLooksAlive = 30;
  m->dwIsAlive = isAlive;
  m->dwFlags = flags;
  snprintf(m->aszClusters[0], ZUB_NAME_SIZE, "%s", cluster);
  if (params) ZUBLIB_CopyString(&m->pszParams, params);
  return m;
}

class Monitors : public afftest::FailoverTest {
 protected:
  void SetUp() override {
    std::string dir = root.MakeDirs("/opt/tarvex/zub/sbin/monitors");
    root.MakeDirs("/var/run");
    for (const char* name : {"mona", "monb"}) {
      std::ofstream(dir + "/" + name) << kFakeMonitor;
      chmod((dir + "/" + name).c_str(), 0755);
    }
    afftest::FailoverTest::SetUp();
    TakeCalls();  // the fixture's own start
  }
  // "c1" lists itself twice (as "." and by name) and one peer.
  _XZUBCLUSTER* Cluster() override {
    _XZUBCLUSTER* c = afftest::MakeCluster("c1", {".", "c2", "C1"});
    c->pMonitors = Monitor("mona", 2, "a b \"c\"; rm -rf /");
    c->pMonitors->pNext = Monitor("monb");
    return c;
  }
  void Plan(const char* name, const char* codes) { std::ofstream(root.path() + "/plan." + name) << codes; }
  std::vector<std::string> TakeCalls() {
    std::vector<std::string> lines;
    std::ifstream in(root.path() + "/calls");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    unlink((root.path() + "/calls").c_str());
    return lines;
  }
  std::unique_ptr<_XZUBCLUSTER, void (*)(_XZUBCLUSTER*)> Owned(_XZUBCLUSTER* c) {
    return {c, [](_XZUBCLUSTER* p) { ZUBLIB_FreeCluster(p, 1); }};
  }
};

TEST_F(Monitors, StartArgumentsNameThisClusterOnceAndPassTheParameterAsOneWord) {
  auto c = Owned(Cluster());
  std::string dir = root.path() + "/opt/tarvex/zub/sbin/monitors/";
  EXPECT_EQ((std::vector<std::string>{dir + "mona", "-s", "-l30", "-i2", "-c", "c1", "-u", "127.0.0.3", "-p",
                                      "c2,127.0.0.3", "-o", "a b \"c\"; rm -rf /"}),
            MonitorStartArgs(c.get(), c->pMonitors));
  g_MonitorsRunning.store(0);
  StartMonitors(c.get());
  EXPECT_EQ((std::vector<std::string>{"mona -s -l30 -i2 -c c1 -u 127.0.0.3 -p c2,127.0.0.3 -o a b \"c\"; rm -rf /",
                                      "monb -s -l30 -i2 -c c1 -u 127.0.0.3 -p c2,127.0.0.3"}),
            TakeCalls());
  EXPECT_TRUE(g_MonitorsRunning.load());
}

// A monitor left running (114) is stopped and started again, at most six
// times; stopping repeats while the monitor still answers 0.
TEST_F(Monitors, RetriesOnAlreadyRunning) {
  auto c = Owned(Cluster());
  ZUBLIB_FreeMonitor(c->pMonitors->pNext);
  c->pMonitors->pNext = nullptr;
  zubtest::LogCapture log;
  g_MonitorsRunning.store(0);
  Plan("mona", "114\n0\n114\n0\n");
  StartMonitors(c.get());
  std::vector<std::string> calls = TakeCalls();
  ASSERT_EQ(5u, calls.size());
  EXPECT_EQ("mona -x", calls[1]);
  EXPECT_EQ("mona -x", calls[3]);
  EXPECT_EQ(0u, calls[4].find("mona -s"));
  EXPECT_TRUE(log.Contains("AffCommon(2055.r862): Status from monitor start : Success(0)"));

  Plan("mona", "114\n114\n114\n114\n114\n114\n114\n114\n114\n114\n114\n114\n");
  g_MonitorsRunning.store(0);
  StartMonitors(c.get());
  EXPECT_EQ(12u, TakeCalls().size());
  EXPECT_TRUE(log.Contains("AffCommon(2052.r862): Max retries reached trying to start monitor : mona"));

  // A monitor that does not end is signalled again (is-alive / 5 is 0
  // here: at once) until a stop finds nothing running.
  std::ofstream(root.path() + "/var/run/mona.pid") << getpid();
  Plan("mona", "0\n0\n3\n");
  StopMonitors(c.get());
  EXPECT_EQ((std::vector<std::string>{"mona -x", "mona -x", "mona -x"}), TakeCalls());
  EXPECT_FALSE(g_MonitorsRunning.load());
  EXPECT_TRUE(log.Contains("AffCommon(2179.r862): Status from monitor stop : No such process(3)"));
}

// A signalled monitor is looked for every 100 ms or so: the stop ends as
// soon as it has gone, long before is-alive / 5 seconds, and says so.
TEST_F(Monitors, StopEndsWhenTheMonitorHasGone) {
  auto c = Owned(Cluster());
  ZUBLIB_FreeMonitor(c->pMonitors->pNext);
  c->pMonitors->pNext = nullptr;
  c->pMonitors->dwIsAlive = 100;  // looks for its end for up to 20 s
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    pause();
    _exit(0);
  }
  std::ofstream(root.path() + "/var/run/mona.pid") << child;
  std::ofstream(root.path() + "/signal") << "";
  zubtest::LogCapture log;
  g_MonitorsRunning.store(1);
  Plan("mona", "0\n");
  auto began = std::chrono::steady_clock::now();
  StopMonitors(c.get());
  auto took = std::chrono::steady_clock::now() - began;
  EXPECT_EQ((std::vector<std::string>{"mona -x"}), TakeCalls());
  EXPECT_LT(took, std::chrono::seconds(10));
  EXPECT_TRUE(log.Contains("AffCommon(2179.r862): Status from monitor stop : Success(0)"));
  int status = 0;
  EXPECT_EQ(child, waitpid(child, &status, 0));
}

// Start and stop items run in the order they were made, whatever the
// worker threads do.
TEST_F(Monitors, WorkItemsRunInCreationOrder) {
  auto c = Owned(Cluster());
  ZUBLIB_FreeMonitor(c->pMonitors->pNext);
  c->pMonitors->pNext = nullptr;
  ScheduleStopMonitors(c.get());
  ScheduleStartMonitors(c.get());
  ScheduleStopMonitors(c.get());
  ScheduleStartMonitors(c.get());
  WaitFor([this] {
    std::ifstream in(root.path() + "/calls");
    int n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n >= 4;
  });
  WaitFor([] {
    CAfMonitorWork::g_cxWorkMutex.Lock();
    bool idle = CAfMonitorWork::g_cxOrderList.empty();
    CAfMonitorWork::g_cxWorkMutex.Unlock();
    return idle;
  });
  std::vector<std::string> calls = TakeCalls();
  ASSERT_EQ(4u, calls.size());
  EXPECT_EQ("mona -x", calls[0]);
  EXPECT_EQ(0u, calls[1].find("mona -s"));
  EXPECT_EQ("mona -x", calls[2]);
  EXPECT_EQ(0u, calls[3].find("mona -s"));
}

TEST_F(Monitors, OnlyPlainFileNamesOfThisClusterRun) {
  for (const char* bad : {"../mona", "/bin/sh", "..", ".", "", "sub/mona"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ValidMonitorName(bad));
  }
  EXPECT_TRUE(ValidMonitorName("mona"));
  auto c = Owned(afftest::MakeCluster("c1", {"c1"}));
  c->pMonitors = Monitor("../monitors/mona");
  c->pMonitors->pNext = Monitor("mona", 2, nullptr, "c2");                  // for another cluster
  c->pMonitors->pNext->pNext = Monitor("mona", 2, nullptr, "c1", 0x5);      // other platform only
  c->pMonitors->pNext->pNext->pNext = Monitor("monb", 2, nullptr, "c1", 0x3);
  zubtest::LogCapture log;
  g_MonitorsRunning.store(0);
  StartMonitors(c.get());
  EXPECT_EQ((std::vector<std::string>{"monb -s -l30 -i2 -c c1 -u 127.0.0.1"}), TakeCalls());
  EXPECT_TRUE(log.Contains("AffCommon(1958.r862): Skipping monitor: mona"));
}

}  // namespace
