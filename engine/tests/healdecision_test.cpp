// The owed offline's decision over where the resource runs: it stops the
// source's copy only beside another idle copy, drops a debt only when the
// source's copy is the only one, and settles debts that cross so that one
// copy always stays.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "migration/healdecision.h"

namespace {

using ZubMig::XHealPlace;

// "c1:run", "c2:busy", "c3:off", "c4:?" (cannot be asked), "c1:run,owes".
XHealPlace Place(const std::string& text) {
  XHealPlace p;
  const size_t colon = text.find(':');
  p.cluster = text.substr(0, colon);
  const std::string what = text.substr(colon + 1);
  p.asked = what.rfind("?", 0) != 0;
  p.running = what.rfind("run", 0) == 0;
  p.busy = what.rfind("busy", 0) == 0;
  p.holdsDebt = what.find(",owes") != std::string::npos;
  return p;
}

std::vector<XHealPlace> Places(const std::vector<std::string>& texts) {
  std::vector<XHealPlace> places;
  for (const std::string& t : texts) places.push_back(Place(t));
  return places;
}

TEST(HealDecision, StepsFromThePlacesRead) {
  struct {
    const char* what;
    std::vector<std::string> places;  // source c1, holder c2
    ZubMig::EHealStep step;
    const char* why;
  } cases[] = {
      {"runs at the holder, idle", {"c1:run", "c2:run", "c3:off"}, ZubMig::HEAL_STEP_OFFLINE, "it runs at cluster c2"},
      {"runs at a third cluster", {"c1:run", "c2:off", "c3:run"}, ZubMig::HEAL_STEP_OFFLINE, "it runs at cluster c3"},
      {"source's copy is the only one", {"c1:run", "c2:off", "c3:off"}, ZubMig::HEAL_STEP_OBSOLETE,
       "the copy at cluster c1 is the only one"},
      {"only one that answered", {"c1:run", "c2:off", "c3:?"}, ZubMig::HEAL_STEP_WAIT,
       "it runs nowhere else that answered, and cluster(s) c3 cannot be asked"},
      {"source gone", {"c1:off", "c2:run"}, ZubMig::HEAL_STEP_OBSOLETE, "it no longer runs at cluster c1"},
      {"source cannot be asked", {"c1:?", "c2:run"}, ZubMig::HEAL_STEP_WAIT, "cluster c1 cannot be asked"},
      {"loading elsewhere", {"c1:run", "c2:off", "c3:busy"}, ZubMig::HEAL_STEP_WAIT, "it is changing at cluster c3"},
      {"changing at the source", {"c1:busy", "c2:run"}, ZubMig::HEAL_STEP_WAIT, "it is changing at cluster c1"},
      {"an unasked cluster does not stop a found copy", {"c1:run", "c2:run", "c3:?"}, ZubMig::HEAL_STEP_OFFLINE,
       "it runs at cluster c2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string why;
    EXPECT_EQ(ZubMig::DecideHeal("c1", "c2", Places(c.places), &why), c.step);
    EXPECT_EQ(why, c.why);
  }
}

// c1 and c2 each ran R while cut off from the other and each holds the
// other's debt. Whatever order their heals read and act in, exactly one
// copy stays: the first holder in name order pays, the other waits and
// then finds its own copy gone.
TEST(HealDecision, CrossedDebtsLeaveOneCopy) {
  for (const bool c2First : {false, true}) {
    SCOPED_TRACE(c2First ? "c2 decides first" : "c1 decides first");
    bool runs1 = true, runs2 = true, owes1 = true, owes2 = true;  // owesN: cluster N holds a debt
    auto places = [&] {
      std::vector<XHealPlace> p(2);
      p[0] = {"c1", true, runs1, false, owes1};
      p[1] = {"c2", true, runs2, false, owes2};
      return p;
    };
    // One round: each holder decides over what it reads at that moment.
    for (int round = 0; round < 3; ++round)
      for (int turn = 0; turn < 2; ++turn) {
        const bool c1Turn = (turn == 0) != c2First;
        bool& mine = c1Turn ? owes1 : owes2;
        if (!mine) continue;
        std::string why;
        const ZubMig::EHealStep step = ZubMig::DecideHeal(c1Turn ? "c2" : "c1", c1Turn ? "c1" : "c2", places(), &why);
        if (step == ZubMig::HEAL_STEP_OFFLINE) (c1Turn ? runs2 : runs1) = false;
        if (step != ZubMig::HEAL_STEP_WAIT) mine = false;
      }
    EXPECT_TRUE(runs1) << "the first in name order keeps its copy";
    EXPECT_FALSE(runs2);
    EXPECT_FALSE(owes1);
    EXPECT_FALSE(owes2);
  }
  // Both read before either acts: only one of them may act on it.
  std::vector<XHealPlace> both = {{"c1", true, true, false, true}, {"c2", true, true, false, true}};
  std::string why;
  EXPECT_EQ(ZubMig::DecideHeal("c2", "c1", both, &why), ZubMig::HEAL_STEP_OFFLINE);
  EXPECT_EQ(ZubMig::DecideHeal("c1", "c2", both, &why), ZubMig::HEAL_STEP_WAIT);
  EXPECT_EQ(why, "cluster c1 holds an owed offline of it too, and settles first");
}

}  // namespace
