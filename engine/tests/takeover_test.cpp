// The marks a lost node leaves, alone, on the test clock (the seconds the
// marks are given): each loss's marks end a takeover's time after that loss,
// whatever nodes leave later; only an accepted offline ends them early.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cluster/takeover.h"

namespace {

using Strings = std::vector<std::string>;
constexpr int64_t kT = ZubEng::kTakeoverSeconds;

// Nodes leave every 25 s, each time with what the cluster held then: a later
// loss neither lengthens an earlier loss's marks nor ends them. A timeline:
// a loss (`held`) or a look at one resource (`resource`), in time order.
TEST(TakeoverMarks, EachLossEndsATakeoverAfterItself) {
  ZubEng::CTakeoverMarks marks;
  const int64_t t0 = 1000;
  struct {
    int64_t at;  // seconds after t0
    Strings held;
    const char* resource;
    bool marked;
  } const timeline[] = {
      {0, {"WEB1"}, nullptr, false},
      {25, {"WEB2", "web1"}, nullptr, false},  // WEB1 held at both losses
      {kT, {}, "WEB1", true},
      {50, {"WEB3"}, nullptr, false},
      {25 + kT, {}, "WEB1", true},
      {25 + kT, {}, "WEB2", true},
      {25 + kT + 1, {}, "WEB1", false},
      {25 + kT + 1, {}, "WEB2", false},
      {25 + kT + 1, {}, "WEB3", true},
      {75, {"WEB4"}, nullptr, false},
      {50 + kT, {}, "WEB3", true},
      {50 + kT + 1, {}, "WEB3", false},
      {75 + kT, {}, "WEB4", true},
      {75 + kT, {}, "WEB1", false},  // not 30 s after the last loss
      {75 + kT + 1, {}, "WEB4", false},
      {75 + kT + 1, {}, "WEB5", false},
  };
  for (const auto& step : timeline) {
    if (!step.resource) {
      marks.NodeLeft(t0 + step.at, step.held);
      continue;
    }
    EXPECT_EQ(marks.MayRestart(step.resource, t0 + step.at), step.marked) << step.resource << " at +" << step.at;
  }
}

// An accepted offline ends the resource's marks of every loss, and only its own.
TEST(TakeoverMarks, AnAcceptedOfflineEndsTheResourcesMarks) {
  ZubEng::CTakeoverMarks marks;
  marks.NodeLeft(0, {"WEB1", "WEB2"});
  marks.NodeLeft(10, {"WEB1"});
  marks.OfflineAccepted("web1");
  EXPECT_FALSE(marks.MayRestart("WEB1", 10));
  EXPECT_TRUE(marks.MayRestart("WEB2", 10));
  // A later loss marks it again.
  marks.NodeLeft(20, {"WEB1"});
  EXPECT_TRUE(marks.MayRestart("WEB1", 20 + kT));
}

}  // namespace
