// Failover's entry points called at once from the threads that call them in
// the daemon: none may wait for another while holding a lock it needs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "afftest.h"
#include "monitorwork.h"
#include "zubtest/zubprocess.h"

using namespace ZubAff;

namespace {

// Runs `body` on its own thread; false when it has not finished within
// `limit` (the thread is then left behind: the test has failed anyway).
bool FinishesWithin(std::chrono::seconds limit, std::function<void()> body) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  std::thread([body, done] {
    body();
    done->set_value();
  }).detach();
  return finished.wait_for(limit) == std::future_status::ready;
}

// No monitor job runs and none is listed.
bool MonitorJobsIdle() {
  if (pthread_mutex_trylock(CAfMonitorWork::g_cxRunMutex.Handle()) != 0) return false;
  CAfMonitorWork::g_cxRunMutex.Unlock();
  CAfMonitorWork::g_cxWorkMutex.Lock();
  bool idle = CAfMonitorWork::g_cxOrderList.empty();
  CAfMonitorWork::g_cxWorkMutex.Unlock();
  return idle;
}

class LockOrder : public afftest::FailoverTest {
 protected:
  void SetUp() override {
    std::string dir = root.MakeDirs("/opt/tarvex/zub/sbin/monitors");
    root.MakeDirs("/var/run");
    // A monitor whose stop signals nothing: the engine looks for its end
    // for is-alive / 5 seconds each of six times.
    std::ofstream(dir + "/slow") << "#!/bin/sh\n[ \"$1\" = -x ] && exit 0\nexit 0\n";
    chmod((dir + "/slow").c_str(), 0755);
    // A monitor whose stop runs until the test lets it end.
    const std::string mark = root.path() + "/var/run/gate";
    std::ofstream(dir + "/gate") << "#!/bin/sh\n[ \"$1\" = -x ] || exit 0\ntouch " << mark
                                 << ".stopping\nwhile [ ! -e " << mark << ".go ]; do sleep 0.02; done\nexit 0\n";
    chmod((dir + "/gate").c_str(), 0755);
    afftest::FailoverTest::SetUp();
  }
  _XZUBCLUSTER* Cluster() override {
    _XZUBCLUSTER* c = afftest::MakeCluster("c1", {".", "c2", "c3"});
    c->pMonitors = ZUBLIB_AllocMonitor();
    snprintf(c->pMonitors->szName, sizeof c->pMonitors->szName, "slow");
    snprintf(c->pMonitors->aszClusters[0], ZUB_NAME_SIZE, "c1");
    c->pMonitors->dwFlags = 0x3;
    c->pMonitors->dwIsAlive = 10;
    return c;
  }
  void TearDown() override {
    // The slow stop ends once its monitor is gone; the jobs the tests
    // queued (hundreds of program runs) may take long on a loaded machine.
    unlink((root.path() + "/var/run/slow.pid").c_str());
    zubtest::WaitFor(MonitorJobsIdle, 120000);
    afftest::FailoverTest::TearDown();
  }
};

// Two membership changes at once (the epoch callback and a cluster re-read)
// while the round check's timer fires: the timer is never started or joined
// under the lock its callback waits for.
TEST_F(LockOrder, MembershipChangesRacingTheRoundCheckFinish) {
  _XZUBCLUSTER* c = Cluster();
  bool finished = FinishesWithin(std::chrono::seconds(60), [c] {
    for (int i = 0; i < 100; ++i) {
      std::thread epoch([] { MembershipChanged(); });
      std::thread reread([c] { ClusterChanged(c); });
      std::thread trip([] {
        TripBucketCheck();
        CheckBuckets();
      });
      epoch.join();
      reread.join();
      trip.join();
    }
  });
  ASSERT_TRUE(finished) << "deadlock: membership changes against the round check";
  ZUBLIB_FreeCluster(c, 1);
  EXPECT_TRUE(g_bAffEnabled.load());
}

// A re-read of the cluster record while a monitor stop runs neither waits
// for the stop nor for its programs: the new stop and start are queued.
// Decided while the stop's program still runs: it ends only when let go.
TEST_F(LockOrder, ReReadDuringAMonitorStopDoesNotWait) {
  _XZUBCLUSTER* c = Cluster();
  snprintf(c->pMonitors->szName, sizeof c->pMonitors->szName, "gate");
  const std::string mark = root.path() + "/var/run/gate";
  // Whatever happens below, the stop's program is let go at the end.
  struct Release {
    std::string go;
    ~Release() { std::ofstream(go).flush(); }
  } release{mark + ".go"};
  ScheduleStopMonitors(c);
  ASSERT_TRUE(zubtest::WaitFor([&] { return access((mark + ".stopping").c_str(), F_OK) == 0; }, 30000));
  EXPECT_TRUE(FinishesWithin(std::chrono::seconds(60), [c] {
    for (int i = 0; i < 3; ++i) ClusterChanged(c);
    UpdateClusterConnection("c2", 0);
  })) << "the re-reads waited for the monitor stop";
  const bool stopRuns = pthread_mutex_trylock(CAfMonitorWork::g_cxRunMutex.Handle()) != 0;
  if (!stopRuns) CAfMonitorWork::g_cxRunMutex.Unlock();
  EXPECT_TRUE(stopRuns) << "the stop ended before it was let go";
  ZUBLIB_FreeCluster(c, 1);
}

// The stop at shutdown runs after the job that runs now, holding the run
// lock as the jobs do, and never holds the job list's lock while its
// programs run: items may be listed and destroyed meanwhile.
TEST_F(LockOrder, TheShutdownStopRunsInTurnWithoutTheListLock) {
  _XZUBCLUSTER* c = Cluster();
  snprintf(c->pMonitors->szName, sizeof c->pMonitors->szName, "gate");
  const std::string mark = root.path() + "/var/run/gate";
  WaitFor([] {
    if (pthread_mutex_trylock(CAfMonitorWork::g_cxRunMutex.Handle()) != 0) return false;
    CAfMonitorWork::g_cxRunMutex.Unlock();
    return true;
  });
  g_MonitorsRunning.store(1);
  CAfMonitorWork::g_cxRunMutex.Lock();  // a job runs
  std::thread stopping([c] { StopMonitorsInTurn(c); });
  // A start listed while the other job runs goes before the shutdown's stop.
  auto* listed = new CAfMonitorWork(CAfMonitorWork::START, ZUBLIB_AllocCluster());
  CAfMonitorWork::g_cxRunMutex.Unlock();
  ASSERT_TRUE(zubtest::WaitFor([&] { return access((mark + ".stopping").c_str(), F_OK) == 0; }, 30000));
  EXPECT_NE(pthread_mutex_trylock(CAfMonitorWork::g_cxRunMutex.Handle()), 0) << "the stop holds the run lock";
  ASSERT_EQ(pthread_mutex_trylock(CAfMonitorWork::g_cxWorkMutex.Handle()), 0) << "the list's lock is free";
  EXPECT_TRUE(CAfMonitorWork::g_cxOrderList.empty()) << "the listed job ran first";
  CAfMonitorWork::g_cxWorkMutex.Unlock();
  listed->Destroy(true);  // its job ran: nothing of it is listed
  std::ofstream(mark + ".go").flush();
  stopping.join();
  EXPECT_EQ(g_MonitorsRunning.load(), 0);
  ZUBLIB_FreeCluster(c, 1);
}

// The shutdown's monitor stop waits on the programs with no membership lock
// held: a membership change meanwhile, made under the status engine's mutex,
// goes by while the stop still waits.
TEST_F(LockOrder, AMembershipChangeGoesByTheShutdownStop) {
  _XZUBCLUSTER* c = Cluster();
  snprintf(c->pMonitors->szName, sizeof c->pMonitors->szName, "gate");
  ASSERT_EQ(ClusterChanged(c), 0u);  // "slow" stops, "gate" starts
  ASSERT_TRUE(zubtest::WaitFor(MonitorJobsIdle, 60000));
  ASSERT_EQ(g_MonitorsRunning.load(), 1);
  const std::string mark = root.path() + "/var/run/gate";
  std::thread shutdown([] { Deinit(); });
  ASSERT_TRUE(zubtest::WaitFor([&] { return access((mark + ".stopping").c_str(), F_OK) == 0; }, 30000));
  std::mutex status;  // stands for the status engine's mutex
  std::atomic<bool> changed{false};
  std::thread change([&] {
    std::lock_guard<std::mutex> lock(status);
    MembershipChanged();
    ClusterChanged(c);
    changed.store(true);
  });
  // Decided while the stop's program still runs: it ends only when let go.
  const bool wentBy = zubtest::WaitFor([&] { return changed.load(); }, 30000);
  EXPECT_TRUE(wentBy) << "the membership change waited for the monitor stop";
  std::ofstream(mark + ".go").flush();
  change.join();
  shutdown.join();
  EXPECT_EQ(g_MonitorsRunning.load(), 0);
  EXPECT_EQ(g_Initialized.load(), 0);
  ZUBLIB_FreeCluster(c, 1);
}

}  // namespace
