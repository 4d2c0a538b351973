#include "zubeng/guid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "vek/veksdk.h"

// This program answers the engine's node-number question itself, so that the
// identifiers' node word can be checked without any cluster services.
namespace {
// Any result other than VEK_OK makes the engine fall back to node 0, so its node word becomes 1.
_VEK_RETURN g_fakeResult = VEK_OK;
uint32_t g_fakeNode = 0;
}  // namespace

extern "C" _VEK_RETURN VEK_NodeNumber(VEK_HANDLE, uint32_t* number) {
  // A failing call may leave rubbish behind; the engine must not use it.
  *number = g_fakeResult == VEK_OK ? g_fakeNode : 0xDEADBEEF;
  return g_fakeResult;
}

namespace {

class GuidTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_fakeResult = VEK_OK;
    g_fakeNode = 0;
    // Initialization restarts the counter, which the later expectation that the first identifier
    // carries counter 1 relies on.
    ASSERT_EQ(ZUBENG_InitializeGuidSubSystem(), 0u);
  }
};

TEST_F(GuidTest, NodeWordIsTheNodeNumberPlusOne) {
  struct Case {
    _VEK_RETURN result;
    uint32_t node;
    uint32_t word;
  };
  // For example, node 31 gives word 32, and a failing call with node 7 gives 1, neither 8 nor
  // anything built from the junk value.
  const Case cases[] = {
      {VEK_OK, 0, 1}, {VEK_OK, 5, 6}, {VEK_OK, 31, 32},
      {VEK_E_NOT_JOINED, 7, 1},  // no answer: node 0
      {VEK_E_NO_SERVICE, 7, 1},
  };
  for (const Case& c : cases) {
    g_fakeResult = c.result;
    g_fakeNode = c.node;
    _XZUBGUID id;
    ASSERT_EQ(ZUBENG_CreateGuid(&id), 0u);
    EXPECT_EQ(id.dwData[0], c.word) << "result " << c.result << " node " << c.node;
  }
}

TEST_F(GuidTest, IdentifiersAreValidAndDifferInTheCounter) {
  // Both creations fall between the two readings of time, so a second that ticks over between them
  // still passes.
  uint32_t before = static_cast<uint32_t>(time(nullptr));
  _XZUBGUID a, b;
  ASSERT_EQ(ZUBENG_CreateGuid(&a), 0u);
  ASSERT_EQ(ZUBENG_CreateGuid(&b), 0u);
  uint32_t after = static_cast<uint32_t>(time(nullptr));
  for (const _XZUBGUID* id : {&a, &b}) {
    EXPECT_GE(id->dwData[1], before);
    EXPECT_LE(id->dwData[1], after);
    EXPECT_NE(id->dwData[2], 0u);
  }
  EXPECT_EQ(a.dwData[3], 1u) << "the counter starts at 1";
  EXPECT_EQ(b.dwData[3], 2u);
  // A result of 1 means equal and 0 means not equal; a and b differ at least in their counters.
  EXPECT_EQ(ZUBENG_CompareGuid(&a, &b), 0);
  // 1006 is the result for a null identifier, here and in ClearGuid and StringToGuid.
  EXPECT_EQ(ZUBENG_CreateGuid(nullptr), 1006u);
}

// A counter that wrapped to 0 goes on with 1, never 0, which would make the
// identifier invalid.
TEST_F(GuidTest, CounterSkipsZeroWhenItWraps) {
  // The global holds the next value to hand out: 0xFFFFFFFF is used as it is, and the following
  // step wraps to 0, which is skipped.
  g_nGuidCounter = 0xFFFFFFFF;
  _XZUBGUID last, wrapped;
  ASSERT_EQ(ZUBENG_CreateGuid(&last), 0u);
  ASSERT_EQ(ZUBENG_CreateGuid(&wrapped), 0u);
  EXPECT_EQ(last.dwData[3], 0xFFFFFFFFu);
  EXPECT_EQ(wrapped.dwData[3], 1u);
}

TEST_F(GuidTest, ThreadsNeverShareACounterWord) {
  constexpr int kThreads = 8, kEach = 2000;
  std::vector<std::vector<uint32_t>> counters(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&counters, t] {
      for (int i = 0; i < kEach; ++i) {
        _XZUBGUID id;
        // Only successful creations are recorded, so any failure shows up in the size check below.
        if (ZUBENG_CreateGuid(&id) == 0) counters[t].push_back(id.dwData[3]);
      }
    });
  }
  for (auto& t : threads) t.join();
  std::vector<uint32_t> all;
  for (const auto& c : counters) all.insert(all.end(), c.begin(), c.end());
  ASSERT_EQ(all.size(), static_cast<size_t>(kThreads * kEach));
  std::sort(all.begin(), all.end());
  // After sorting, no equal neighbours means all 16000 counter words are distinct.
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
}

TEST_F(GuidTest, ClearAndCompare) {
  _XZUBGUID id, copy;
  ASSERT_EQ(ZUBENG_CreateGuid(&id), 0u);
  copy = id;
  EXPECT_EQ(ZUBENG_CompareGuid(&id, &id), 1);
  EXPECT_EQ(ZUBENG_CompareGuid(&id, &copy), 1);
  copy.dwData[2] ^= 1;
  // Flipping the low bit of 1 would give 0, so 2 is used instead to keep the copy valid yet
  // different.
  if (copy.dwData[2] == 0) copy.dwData[2] = 2;
  EXPECT_EQ(ZUBENG_CompareGuid(&id, &copy), 0);
  EXPECT_EQ(ZUBENG_CompareGuid(&id, nullptr), 0);
  EXPECT_EQ(ZUBENG_CompareGuid(nullptr, nullptr), 0);

  ASSERT_EQ(ZUBENG_ClearGuid(&id), 0u);
  const _XZUBGUID zero = {};
  EXPECT_EQ(std::memcmp(&id, &zero, sizeof id), 0);
  EXPECT_EQ(ZUBENG_CompareGuid(&id, &id), 0) << "cleared identifiers are never equal";
  EXPECT_EQ(ZUBENG_ClearGuid(nullptr), 1006u);
}

TEST(GuidText, Parsing) {
  struct Case {
    std::string text;
    uint32_t result;
    uint32_t words[4];  // stored unless the result is 1006
  };
  // Well-formed text is exactly 35 characters: four 8-digit hex fields joined by colons.
  const Case cases[] = {
      {"0000000a:00000001:00000002:00000003", 0, {10, 1, 2, 3}},
      {"DEADbeef:ffffffff:10000000:7fffffff", 0, {0xDEADBEEF, 0xFFFFFFFF, 0x10000000, 0x7FFFFFFF}},
      {"00000000:00000001:00000002:00000003", 1000, {0, 1, 2, 3}},
      // Conversion stops at the first character that is not a digit.
      {"0000001g:12 45678:zzzzzzzz:0x000010", 1000, {1, 0x12, 0, 0}},
      {"-0000001:+0000001: 0000001:00000001", 1000, {0, 0, 0, 1}},
      // Bad form: the identifier is left alone.
      {"0000000a:00000001:00000002:0000003", 1006, {}},
      {"0000000a:00000001:00000002:000000030", 1006, {}},
      {"0000000a-00000001-00000002-00000003", 1006, {}},
      {"0000000a:00000001:00000002-00000003", 1006, {}},
  };
  for (const Case& c : cases) {
    // The preset words show whether a refused text left the identifier untouched.
    _XZUBGUID id = {{0x11, 0x22, 0x33, 0x44}};
    EXPECT_EQ(ZUBENG_StringToGuid(&id, c.text.c_str(), c.text.size()), c.result) << c.text;
    if (c.result == 1006) {
      EXPECT_EQ(id.dwData[0], 0x11u) << c.text;
      EXPECT_EQ(id.dwData[3], 0x44u) << c.text;
    } else {
      for (int i = 0; i < 4; ++i) EXPECT_EQ(id.dwData[i], c.words[i]) << c.text << " word " << i;
    }
  }
  _XZUBGUID id;
  const char* good = "0000000a:00000001:00000002:00000003";
  EXPECT_EQ(ZUBENG_StringToGuid(nullptr, good, 35), 1006u);
  EXPECT_EQ(ZUBENG_StringToGuid(&id, nullptr, 35), 1006u);
  // The string holds 35 characters, but only the passed length of 34 is checked.
  EXPECT_EQ(ZUBENG_StringToGuid(&id, good, 34), 1006u) << "the length counts, not the text";
}

}  // namespace
