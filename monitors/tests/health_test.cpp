// The node count and both health formulas.
#include <gtest/gtest.h>

#include "measure.h"
#include "zubtest/zubtest.h"

namespace {

TEST(MonitorHealth, CountsOnlyTheMembersAmongListedNodes) {
  struct Case {
    std::vector<int32_t> listed;
    uint32_t mask;
    uint32_t nodes, members;
  } cases[] = {
      {{0, 1, 2, 3}, 0x7, 4, 3},
      {{0, 5, 31}, 0x80000021u, 3, 3},
      {{}, 0, 0, 0},
      {{}, 0xffffffffu, 0, 0},  // members of no listed node never count
      {{0, 1}, 0xfffffff0u, 2, 0},
      {{2, 99}, 0x4, 2, 1},     // a slot outside 0..31 is a node without a bit
  };
  for (const Case& c : cases) {
    int32_t slots[32];
    for (int32_t& s : slots) s = -1;
    // The listed nodes are spread over the 32 slots at every third index (0, 3, 6, ...), and all
    // other slots are -1. CountNodes must therefore pass over -1 slots rather than stop at the
    // first one.
    for (size_t i = 0; i < c.listed.size(); ++i) slots[i * 3 % 32] = c.listed[i];
    // Both outputs start at 99, so a function that left them untouched would fail even in the
    // all-zero cases.
    uint32_t nodes = 99, members = 99;
    ZubMon::CountNodes(slots, c.mask, &nodes, &members);
    EXPECT_EQ(nodes, c.nodes) << "mask " << c.mask;
    EXPECT_EQ(members, c.members) << "mask " << c.mask;
  }
}

TEST(MonitorHealth, ShareRoundsHalfUpTallyCountsAndNeitherUnderflows) {
  struct Case {
    uint32_t nodes, members;
    bool shareReports;
    uint32_t share, tally;
  } cases[] = {
      {4, 3, true, 25, 1}, {3, 2, true, 33, 1}, {3, 1, true, 67, 2}, {8, 8, true, 0, 0},
      {8, 0, true, 100, 8}, {200, 199, true, 1, 1},  // f = 5: rounded up
      {0, 0, false, 0, 0}, {2, 5, true, 0, 0},
  };
  // The share is the percentage of non-members, rounded half up: 3 of 4 members give 25, 1 of 3
  // gives 66.7 → 67, and 199 of 200 give 0.5 → 1. The tally is nodes minus members. More members
  // than nodes gives 0 for both. Zero nodes makes the share fail with its own log line while the
  // tally still reports 0.
  for (const Case& c : cases) {
    zubtest::LogCapture log;
    // The sentinel 12345 shows whether health was written, and it is set again before the tally
    // call.
    uint32_t health = 12345;
    EXPECT_EQ(ZubMon::NodeShareHealth(c.nodes, c.members, &health), c.shareReports) << c.nodes << "/" << c.members;
    if (c.shareReports) {
      EXPECT_EQ(health, c.share) << c.nodes << "/" << c.members;
      EXPECT_TRUE(log.Contains("NodePercent(188.r862): node count=" + std::to_string(c.nodes) + ",member count=" +
                               std::to_string(c.members) + ",health=" + std::to_string(c.share)));
    } else {
      EXPECT_TRUE(log.Contains("NodePercent(180.r862): No nodes in cluster."));
    }
    health = 12345;
    EXPECT_TRUE(ZubMon::NodeTallyHealth(c.nodes, c.members, &health));
    EXPECT_EQ(health, c.tally) << c.nodes << "/" << c.members;
    EXPECT_TRUE(log.Contains("NodeCount(176.r862): node count=" + std::to_string(c.nodes) + ",member count=" +
                             std::to_string(c.members) + ",health=" + std::to_string(c.tally)));
  }
}

}  // namespace
