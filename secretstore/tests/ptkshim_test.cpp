// The crypto services shim: attaching, use counting, detaching, the codes of
// its own calls, and many threads calling through it at once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "secretstore/ptkshim.h"
#include "zubtest/zubtest.h"

namespace {

// TearDown detaches whatever use count a test leaves behind, so each test starts unattached.
class PtkShimTest : public ::testing::Test {
 protected:
  void TearDown() override { PTK_ShutdownAll(); }
  // Probes by creating a context, which fails with PTKE_NOT_ATTACHED while detached. A context
  // that is created is destroyed again, so the probe leaves the context count unchanged.
  bool Attached() {
    PTK_HANDLE ctx = 0;
    int32_t rc = PTK_CreateContext(0, &ctx);
    if (rc == PTK_OK) PTK_DestroyContext(ctx);
    return rc == PTK_OK;
  }
  PTK_INFO Info() {
    PTK_INFO info{};
    uint32_t length = sizeof info;
    EXPECT_EQ(PTK_OK, PTK_GetInfo(PTK_INFO_LIBRARY, &info, &length));
    return info;
  }
  zubtest::TempRoot root_;
  zubtest::LogCapture log_;
  uint64_t pid_ = 42;
};

}  // namespace

// Before any attach, Init and Init2 with a null id are refused with PTKE_ARGUMENT and leave the
// shim detached. SetInitFlags takes 0 but refuses 1, and none of these calls logs anything.
TEST_F(PtkShimTest, OwnCallsAndCallsBeforeAttaching) {
  PTK_HANDLE ctx = 0;
  EXPECT_EQ(PTKE_NOT_ATTACHED, PTK_CreateContext(0, &ctx));
  EXPECT_EQ(PTKE_ARGUMENT, PTK_Init(nullptr));
  EXPECT_EQ(PTKE_ARGUMENT, PTK_Init2(nullptr, 0));
  EXPECT_FALSE(Attached());
  EXPECT_EQ(PTK_OK, PTK_SetInitFlags(0));
  EXPECT_EQ(PTKE_ARGUMENT, PTK_SetInitFlags(1));
  EXPECT_EQ(PTKE_NOT_SUPPORTED, PTK_GetModuleInfo());
  EXPECT_TRUE(log_.lines().empty());
}

TEST_F(PtkShimTest, UseCountDecidesWhenToDetach) {
  // Each successful Init or Init2 adds one use and each Shutdown removes one, and the shim
  // detaches when the count reaches zero. Here the count goes 2, then 1 (still attached), then 0
  // (detached).
  ASSERT_EQ(PTK_OK, PTK_Init(&pid_));
  ASSERT_EQ(PTK_OK, PTK_Init2(&pid_, 7));
  EXPECT_TRUE(Attached());
  EXPECT_EQ(PTK_OK, PTK_Shutdown());
  EXPECT_TRUE(Attached()) << "one use is left";
  EXPECT_EQ(PTK_OK, PTK_Shutdown());
  EXPECT_FALSE(Attached());

  // ShutdownAll detaches whatever the count; attaching again works.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(PTK_OK, PTK_Init(&pid_));
  EXPECT_EQ(PTK_OK, PTK_ShutdownAll());
  EXPECT_FALSE(Attached());
  ASSERT_EQ(PTK_OK, PTK_Init(&pid_));
  EXPECT_TRUE(Attached());
  EXPECT_EQ(PTK_OK, PTK_Shutdown());
  EXPECT_FALSE(Attached());
  EXPECT_EQ(PTK_OK, PTK_Shutdown()) << "a surplus shutdown is harmless";
}

TEST_F(PtkShimTest, CallsTheLibraryDoesNotOfferHandTheLockBack) {
  // Each unsupported call below returns PTKE_NOT_SUPPORTED. The later Attached() needs the lock
  // again, and lockErrors must stay 0.
  ASSERT_EQ(PTK_OK, PTK_Init(&pid_));
  EXPECT_EQ(PTKE_NOT_SUPPORTED, PTK_Digest(1, 2, 3, 4, 5));
  EXPECT_EQ(PTKE_NOT_SUPPORTED, SSL_CalcMAC(1, 2, 3, 4, 5, 6, 7));
  EXPECT_EQ(PTKE_NOT_SUPPORTED, PTK_GenerateCertificate(1, 2, 3, 4, 5, 6, 7, 8, 9, 10));
  EXPECT_TRUE(Attached()) << "the lock is free again";
  EXPECT_EQ(0u, Info().lockErrors);
}

TEST_F(PtkShimTest, EightThreadsNeverMeetInsideTheLibrary) {
  constexpr int kThreads = 8;
  constexpr int kCalls = 1000;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      uint64_t id = 1;
      if (PTK_Init(&id) != PTK_OK) ++failures;
      PTK_HANDLE ctx = 0;
      if (PTK_CreateContext(0, &ctx) != PTK_OK) ++failures;
      uint8_t buffer[16];
      // Starting at 2 makes Init, CreateContext and the 998 GetRandom calls add up to kCalls per
      // thread, 8000 in all, which is the floor the check on info.calls uses.
      for (int i = 2; i < kCalls; ++i) {
        if (PTK_GetRandom(ctx, buffer, sizeof buffer) != PTK_OK) ++failures;
      }
      if (PTK_DestroyContext(ctx) != PTK_OK) ++failures;
      PTK_Shutdown();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(0, failures.load());
  // Eight Inits and eight Shutdowns bring the use count back to zero.
  EXPECT_FALSE(Attached()) << "the last thread out detached";

  // Re-attaching lets Info read counters that still cover the threads' phase. The test expects
  // maxInside to be 1, and contexts 0 means every context was destroyed.
  ASSERT_EQ(PTK_OK, PTK_Init(&pid_));
  PTK_INFO info = Info();
  EXPECT_EQ(1u, info.maxInside);
  EXPECT_EQ(0u, info.lockErrors);
  EXPECT_GE(info.calls, static_cast<uint64_t>(kThreads * kCalls));
  EXPECT_EQ(0u, info.contexts);
  // gtest builds the message only when the check fails, so front() runs only when at least one
  // line exists.
  EXPECT_TRUE(log_.lines().empty()) << log_.lines().front().text;
}

TEST_F(PtkShimTest, DetachingWhileOthersCallNeitherHangsNorMisusesTheLock) {
  std::atomic<bool> stop{false};
  std::atomic<int> unexpected{0};
  std::vector<std::thread> callers;
  // Six callers keep creating, using and destroying contexts while the main thread attaches and
  // fully detaches 300 times.
  for (int t = 0; t < 6; ++t) {
    callers.emplace_back([&] {
      uint8_t buffer[8];
      while (!stop) {
        PTK_HANDLE ctx = 0;
        int32_t rc = PTK_CreateContext(0, &ctx);
        if (rc == PTK_OK) {
          rc = PTK_GetRandom(ctx, buffer, sizeof buffer);
          // The context may be gone with a detach in between.
          if (rc != PTK_OK && rc != PTKE_NOT_ATTACHED && rc != PTKE_BAD_HANDLE) ++unexpected;
          // The result is ignored because the shim may have detached since the context was made.
          PTK_DestroyContext(ctx);
        } else if (rc != PTKE_NOT_ATTACHED) {
          ++unexpected;
        }
      }
    });
  }
  for (int i = 0; i < 300; ++i) {
    // Each round uses a new id. The yield lets callers run while the shim is attached, before
    // ShutdownAll detaches it in the middle of their calls.
    uint64_t id = static_cast<uint64_t>(i);
    EXPECT_EQ(PTK_OK, PTK_Init(&id));
    std::this_thread::yield();
    EXPECT_EQ(PTK_OK, PTK_ShutdownAll());
  }
  stop = true;
  for (auto& t : callers) t.join();
  EXPECT_EQ(0, unexpected.load());
  // Re-attaches only to read the counters, which must show no overlap and no lock errors even with
  // detaching racing the callers.
  ASSERT_EQ(PTK_OK, PTK_Init(&pid_));
  PTK_INFO info = Info();
  EXPECT_EQ(1u, info.maxInside);
  EXPECT_EQ(0u, info.lockErrors);
  EXPECT_TRUE(log_.lines().empty()) << log_.lines().front().text;
}
