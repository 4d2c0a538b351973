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
      // c3 holds a debt of c2's copy and waits for c2, whose own debt waits for c1.
      {"source cannot be asked, a later debt holder runs it too", {"c1:?", "c2:run", "c3:run,owes"},
       ZubMig::HEAL_STEP_YIELD_KEEP,
       "cluster c1 cannot be asked, and it runs at cluster c3 too, which holds an owed offline of it and waits for "
       "this cluster"},
      {"source cannot be asked, an earlier debt holder runs it too", {"c0:run,owes", "c1:?", "c2:run"},
       ZubMig::HEAL_STEP_WAIT, "cluster c1 cannot be asked"},
      {"source cannot be asked, another copy with no debt", {"c1:?", "c2:run", "c3:run"}, ZubMig::HEAL_STEP_WAIT,
       "cluster c1 cannot be asked"},
      {"source cannot be asked, changing at the debt holder", {"c1:?", "c2:run", "c3:busy,owes"},
       ZubMig::HEAL_STEP_WAIT, "cluster c1 cannot be asked"},
      {"loading elsewhere", {"c1:run", "c2:off", "c3:busy"}, ZubMig::HEAL_STEP_WAIT, "it is changing at cluster c3"},
      {"changing at the source", {"c1:busy", "c2:run"}, ZubMig::HEAL_STEP_WAIT, "it is changing at cluster c1"},
      {"an unasked cluster does not stop a found copy", {"c1:run", "c2:run", "c3:?"}, ZubMig::HEAL_STEP_OFFLINE,
       "it runs at cluster c2"},
      // The source moved it on to c3 while the holder c2 was cut off.
      {"moved on: the holder yields", {"c1:off", "c2:run", "c3:run"}, ZubMig::HEAL_STEP_YIELD,
       "it no longer runs at cluster c1, and it runs at cluster c3 too"},
      {"moved on to a later debt holder: it yields", {"c1:off", "c2:run,owes", "c3:run,owes"},
       ZubMig::HEAL_STEP_OBSOLETE,
       "it no longer runs at cluster c1, and cluster c3, which runs it too and holds an owed offline of it, yields"},
      {"moved on to an earlier debt holder: the holder yields", {"c0:run,owes", "c1:off", "c2:run,owes"},
       ZubMig::HEAL_STEP_YIELD, "it no longer runs at cluster c1, and it runs at cluster c0 too"},
      {"moved on, loading there", {"c1:off", "c2:run", "c3:busy"}, ZubMig::HEAL_STEP_WAIT,
       "it is changing at cluster c3"},
      {"moved on, holder's copy changing", {"c1:off", "c2:busy", "c3:run"}, ZubMig::HEAL_STEP_WAIT,
       "it is changing at cluster c2"},
      {"moved on, holder runs nothing", {"c1:off", "c2:off", "c3:run"}, ZubMig::HEAL_STEP_OBSOLETE,
       "it no longer runs at cluster c1"},
      {"source gone, the other copy unasked", {"c1:off", "c2:run", "c3:?"}, ZubMig::HEAL_STEP_OBSOLETE,
       "it no longer runs at cluster c1"},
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

// c2 and c3 run R after the heal; c2 holds a stale debt (its source c1 no
// longer runs R), c3 maybe one too. Whatever order they read and act in,
// and also when both read before either acts, exactly one copy stays.
TEST(HealDecision, StaleDebtsBesideAMovedCopyLeaveOneCopy) {
  struct {
    bool c3Owes;
    bool c2Stays;
  } cases[] = {{false, false}, {true, true}};
  for (const auto& c : cases)
    for (const bool c3First : {false, true})
      for (const bool readTogether : {false, true}) {
        SCOPED_TRACE(std::string(c.c3Owes ? "both hold debts" : "c2 holds the debt") +
                     (c3First ? ", c3 first" : ", c2 first") + (readTogether ? ", read together" : ""));
        bool runs[2] = {true, true}, owes[2] = {true, c.c3Owes};  // [0]: c2, [1]: c3
        auto places = [&] {
          return std::vector<XHealPlace>{{"c1", true, false, false, false},
                                         {"c2", true, runs[0], false, owes[0]},
                                         {"c3", true, runs[1], false, owes[1]}};
        };
        for (int round = 0; round < 3; ++round) {
          const std::vector<XHealPlace> read = places();
          for (int turn = 0; turn < 2; ++turn) {
            const int who = (turn == 0) != c3First ? 0 : 1;
            if (!owes[who]) continue;
            std::string why;
            const ZubMig::EHealStep step =
                ZubMig::DecideHeal("c1", who == 0 ? "c2" : "c3", readTogether ? read : places(), &why);
            EXPECT_NE(step, ZubMig::HEAL_STEP_OFFLINE);
            if (step == ZubMig::HEAL_STEP_YIELD) runs[who] = false;
            if (step != ZubMig::HEAL_STEP_WAIT) owes[who] = false;
          }
        }
        EXPECT_EQ(runs[0], c.c2Stays);
        EXPECT_NE(runs[0], runs[1]);
        EXPECT_FALSE(owes[0] || owes[1]);
      }
}

// c2 and c3 both run R and can talk; c1 is cut off. c2's debt waits on c1,
// and c3's debt (of c2's copy, or of c1's) waits for c2, the first in name
// order. Read together, only c2 acts: it stops its own copy and keeps its debt.
TEST(HealDecision, DebtsWaitingOnACutSourceLeaveOneCopy) {
  const std::vector<XHealPlace> read = Places({"c1:?", "c2:run,owes", "c3:run,owes"});
  std::string why;
  EXPECT_EQ(ZubMig::DecideHeal("c1", "c2", read, &why), ZubMig::HEAL_STEP_YIELD_KEEP);
  EXPECT_EQ(ZubMig::DecideHeal("c2", "c3", read, &why), ZubMig::HEAL_STEP_WAIT);
  EXPECT_EQ(why, "cluster c2 holds an owed offline of it too, and settles first");
  EXPECT_EQ(ZubMig::DecideHeal("c1", "c3", read, &why), ZubMig::HEAL_STEP_WAIT);
  // Once c2's copy is gone, c3's debt of it is obsolete and c3's copy stays.
  const std::vector<XHealPlace> after = Places({"c1:?", "c2:off,owes", "c3:run,owes"});
  EXPECT_EQ(ZubMig::DecideHeal("c2", "c3", after, &why), ZubMig::HEAL_STEP_OBSOLETE);
  EXPECT_EQ(ZubMig::DecideHeal("c1", "c2", after, &why), ZubMig::HEAL_STEP_WAIT);
}

}  // namespace
