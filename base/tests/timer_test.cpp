#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "zub/zubtimer.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Callbacks are plain functions: they report through these.
std::atomic<int> g_nFired{0};
std::atomic<int64_t> g_nFiredAtMs{0};
Clock::time_point g_xStart;

int64_t SinceStartMs() {
  return std::chrono::duration_cast<milliseconds>(Clock::now() - g_xStart).count();
}

void Count() {
  g_nFiredAtMs = SinceStartMs();
  ++g_nFired;
}

// Waits until `pred` holds or `limit` passes; true when it held. The limits
// are far bounds for a loaded machine; what a timer must do at once is
// measured over many timers against the 250-ms slices of their waits.
constexpr milliseconds kFar(30000);
template <typename Pred>
bool WaitFor(Pred pred, milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!pred()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(milliseconds(5));
  }
  return true;
}

class Timer : public ::testing::Test {
 protected:
  Timer() {
    g_nFired = 0;
    g_nFiredAtMs = 0;
    g_xStart = Clock::now();
  }
};

TEST_F(Timer, OneShotFiresOnce) {
  CZubTimer timer;
  EXPECT_EQ(timer.m_hThread, 0u);
  EXPECT_EQ(timer.m_bRunning.load(), 0);
  timer.Stop();  // never started: nothing happens

  // At once, not after a slice of its wait: twenty one after the other in
  // the time of ten slices (sat out, a slice each).
  for (int i = 0; i < 20; ++i) {
    g_nFired = 0;
    ASSERT_EQ(timer.Start(0, XTimerSpec::ONESHOT, &Count), 0u);
    ASSERT_TRUE(WaitFor([] { return g_nFired == 1; }, kFar));
  }
  EXPECT_LT(g_nFiredAtMs.load(), 2500);

  g_xStart = Clock::now();
  g_nFired = 0;
  ASSERT_EQ(timer.Start(1, XTimerSpec::ONESHOT, &Count), 0u);
  ASSERT_TRUE(WaitFor([] { return g_nFired == 1; }, kFar));
  EXPECT_GE(g_nFiredAtMs.load(), 990);
  std::this_thread::sleep_for(milliseconds(1200));
  EXPECT_EQ(g_nFired.load(), 1);
  EXPECT_EQ(timer.m_bRunning.load(), 1);  // a one-shot timer ends without a stop request
  EXPECT_NE(timer.m_hThread, 0u);
  timer.Stop();  // joins the ended thread
  EXPECT_EQ(timer.m_hThread, 0u);
}

TEST_F(Timer, PeriodicFiresUntilStopped) {
  CZubTimer timer;
  ASSERT_EQ(timer.Start(1, XTimerSpec::PERIODIC, &Count), 0u);
  ASSERT_TRUE(WaitFor([] { return g_nFired >= 2; }, kFar));
  EXPECT_GE(g_nFiredAtMs.load(), 1990);
  timer.Stop();
  EXPECT_EQ(timer.m_bRunning.load(), 0);
  EXPECT_EQ(timer.m_hThread, 0u);
  const int fired = g_nFired;
  std::this_thread::sleep_for(milliseconds(300));
  EXPECT_EQ(g_nFired.load(), fired);

  // A stopped timer starts again.
  ASSERT_EQ(timer.Start(), 0u);
  ASSERT_TRUE(WaitFor([&] { return g_nFired > fired; }, kFar));
  timer.Stop();

  // The wait is woken, not sat out: twenty stops of timers in their wait in
  // the time of ten slices.
  const auto before = Clock::now();
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(timer.Start(10, XTimerSpec::PERIODIC, &Count), 0u);
    ASSERT_TRUE(WaitFor([&] { return timer.m_bRunning == 1; }, kFar));
    timer.Stop();
    EXPECT_EQ(timer.m_bRunning.load(), 0);
  }
  EXPECT_LT(Clock::now() - before, milliseconds(2500));
}

TEST_F(Timer, FireNowEndsTheWaitAndStartsAFullInterval) {
  CZubTimer timer;
  ASSERT_EQ(timer.Start(10, XTimerSpec::PERIODIC, &Count), 0u);
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_EQ(g_nFired.load(), 0);
  timer.m_bFireNow = 1;
  // Seen within a slice; not seen, the interval would end 10 s after the start.
  ASSERT_TRUE(WaitFor([] { return g_nFired == 1; }, milliseconds(8000)));
  EXPECT_EQ(timer.m_bFireNow.load(), 0);
  std::this_thread::sleep_for(milliseconds(1000));
  EXPECT_EQ(g_nFired.load(), 1);  // the next interval runs its full 10 seconds
}

TEST_F(Timer, SignalsACondition) {
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t cond = PTHREAD_COND_INITIALIZER;
  CZubTimer timer;
  pthread_mutex_lock(&mutex);
  ASSERT_EQ(timer.Start(1, XTimerSpec::ONESHOT, &cond), 0u);
  EXPECT_EQ(timer.m_pfnCallback, nullptr);
  timespec until;
  clock_gettime(CLOCK_REALTIME, &until);
  until.tv_sec += 30;
  EXPECT_EQ(pthread_cond_timedwait(&cond, &mutex, &until), 0);
  pthread_mutex_unlock(&mutex);
  timer.Stop();
  pthread_cond_destroy(&cond);
}

// A callback that holds a lock for a while, as failover's round check does.
std::mutex g_xHeld;
std::atomic<bool> g_bInside{false};
std::atomic<bool> g_bFinished{false};
void Busy() {
  std::lock_guard<std::mutex> lock(g_xHeld);
  g_bInside = true;
  std::this_thread::sleep_for(milliseconds(300));
  g_bFinished = true;
}

TEST_F(Timer, StopLetsARunningCallbackFinish) {
  CZubTimer timer;
  ASSERT_EQ(timer.Start(0, XTimerSpec::PERIODIC, &Busy), 0u);
  ASSERT_TRUE(WaitFor([] { return g_bInside.load(); }, kFar));
  timer.Stop();
  EXPECT_TRUE(g_bFinished);
  // The lock was released by the callback itself, not left behind.
  EXPECT_TRUE(g_xHeld.try_lock());
  g_xHeld.unlock();
}

CZubTimer* g_pSelf = nullptr;
void StopSelf() {
  ++g_nFired;
  g_pSelf->Stop();
}

TEST_F(Timer, StopFromItsOwnCallback) {
  CZubTimer timer;
  g_pSelf = &timer;
  ASSERT_EQ(timer.Start(0, XTimerSpec::PERIODIC, &StopSelf), 0u);
  ASSERT_TRUE(WaitFor([&] { return g_nFired >= 1 && timer.m_bRunning == 0; }, kFar));
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_EQ(g_nFired.load(), 1);  // the periodic timer ended after that call
  timer.Stop();            // joins it from outside
  EXPECT_EQ(timer.m_hThread, 0u);
}

}  // namespace
