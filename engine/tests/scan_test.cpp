// The scan thread against the cluster services stand-in, which counts the
// scans and rebuilds it is asked for: requests that come together share a
// scan, a late one waits for the next, a failed scan and shutdown release
// their callers.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "vek/veksimtest.h"
#include "zub/zuberror.h"
#include "zubeng/scanhandler.h"
#include "zubeng/settings.h"
#include "zubeng/vekhandle.h"
#include "zubtest/zubtest.h"

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

class ScanTest : public ::testing::Test {
 protected:
  ScanTest() : sim("clusA", 50), root(sim.AddNode("n0")), env("ZUB_ROOT", root.c_str()) {}

  void SetUp() override { ASSERT_EQ(VEK_Register(nullptr, "ZUB", nullptr, 0, nullptr, &g_hVekLib), VEK_OK); }
  void TearDown() override {
    g_cxScanHandler.Deinit();
    VEK_Deregister(g_hVekLib);
    g_hVekLib = nullptr;
  }

  // The delay is read once, when the thread starts.
  void Start(const char* delay) {
    g_cxSettings.SetStringSetting("scanForNewDevicesDelay", delay);
    ASSERT_EQ(g_cxScanHandler.Init(), 0u);
  }
  // A Scan on a thread of its own; the future holds how long it took.
  static std::future<double> Request(bool rebuild) {
    return std::async(std::launch::async, [rebuild] {
      auto start = Clock::now();
      EXPECT_EQ(g_cxScanHandler.Scan(rebuild), 0u);
      return Since(start);
    });
  }
  size_t Count(const char* kind) { return sim.Entries(kind).size(); }

  vektest::CSimCluster sim;
  std::string root;
  zubtest::ScopedEnv env;
  zubtest::LogCapture log;
};

TEST_F(ScanTest, RequestsWithinTheGatheringPauseShareOneScanAndAnyRebuild) {
  Start("0");
  struct {
    bool first, second;
    size_t rebuilds;
  } cases[] = {{false, false, 0}, {false, true, 1}, {true, false, 1}};
  for (const auto& c : cases) {
    sim.Must({"LOGCLEAR"});
    auto a = Request(c.first);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    auto b = Request(c.second);
    a.get();
    b.get();
    EXPECT_EQ(Count("scan"), 1u) << c.first << c.second;
    EXPECT_EQ(Count("rebuild"), c.rebuilds) << c.first << c.second;
  }
  EXPECT_TRUE(log.Contains("ScanHandler(231.r862): Scanning for new devices.  Delay: 0, Rebuild Tmx: 1"));
  EXPECT_TRUE(log.Contains("ScanHandler(231.r862): Scanning for new devices.  Delay: 0, Rebuild Tmx: 0"));
}

TEST_F(ScanTest, ARequestMadeDuringAScanWaitsForTheNextOne) {
  Start("2");
  auto a = Request(false);
  ASSERT_TRUE(zubtest::WaitFor([&] { return Count("scan") == 1; }, 10000));
  // The first caller is held for the delay after its scan; this one came
  // after that scan began.
  auto b = Request(false);
  double first = a.get();
  EXPECT_GE(first, 4.5);
  b.get();
  EXPECT_EQ(Count("scan"), 2u);
}

TEST_F(ScanTest, AFailedScanReleasesItsCallersWithoutTheDelay) {
  Start("30");
  sim.Must({"INJECT", "1", "ScanForNewDevices"});
  auto a = Request(true);
  EXPECT_LT(a.get(), 10.0);
  EXPECT_EQ(Count("scan"), 0u);
  EXPECT_EQ(Count("rebuild"), 1u);
  EXPECT_TRUE(log.Contains("ZubErr(215.r862): ScanHandler(258.r862): VEK Error: ZUB=0x000003E8, VEK=0x00000001"));
}

TEST_F(ScanTest, ShutdownReleasesWaitingCallersAndLaterRequestsReturnAtOnce) {
  Start("0");
  auto a = Request(false);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  auto stop = Clock::now();
  EXPECT_EQ(g_cxScanHandler.Deinit(), 0u);
  EXPECT_LT(Since(stop), 2.0);  // the gathering pause ends with the thread
  EXPECT_LT(a.get(), 2.5);
  EXPECT_EQ(Count("scan"), 0u);
  EXPECT_TRUE(log.Contains("ScanHandler(180.r862): Shutting down scan thread."));

  EXPECT_LT(Request(false).get(), 1.0);

  // Started again, it scans again.
  Start("0");
  EXPECT_GE(Request(false).get(), 2.5);
  EXPECT_EQ(Count("scan"), 1u);
}

}  // namespace
