// The live read of where a resource runs, against a group played in the
// test: a cluster that answers it cannot read its services for a resource
// is not asked about that one, and a cluster whose answer trickles holds
// one asker, whose calls end by the read's bound, however often it is read;
// any peer call ends by its time-outs.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "cimxml/calldeadline.h"
#include "migration/clusterops.h"
#include "migration/liveplace.h"
#include "zubeng/peers.h"

namespace {

using ZubMig::CLivePlace;
using ZubMig::EPlace;
using ZubMig::XResourcePlace;

// c1 runs R2 and cannot read R1; c2 runs nothing; c3 answers only once the
// test lets it.
class CSlowGroup : public ZubMig::IClusterOps {
 public:
  std::vector<std::string> Clusters(const char*) override { return {"c1", "c2", "c3"}; }
  bool ReadPlaces(const char* cluster, const char* resource, std::vector<XResourcePlace>* places,
                  std::string* why) override {
    const std::string c = cluster;
    if (c == "c3") {
      std::unique_lock<std::mutex> lock(mutex);
      ++c3Askers;
      CimXml::CallDeadline::TimePoint deadline;
      deadlineSet = CimXml::CallDeadline::Current(&deadline);
      left = deadline - std::chrono::steady_clock::now();
      answer.wait(lock, [&] { return c3Answers; });
      --c3Askers;
      *why = "unused";
      return true;
    }
    if (c == "c1") {
      for (const XResourcePlace& p : {XResourcePlace{"R1", ZubMig::PLACE_UNREADABLE},
                                      XResourcePlace{"R2", ZubMig::PLACE_RUNNING}})
        if (std::string(resource) == "*" || p.resource == resource) places->push_back(p);
    }
    return true;
  }
  bool Reachable(const char*) override { return true; }
  bool HeldLost(const char*) override { return false; }
  uint32_t Offline(const char*, const char*) override { return 0; }
  uint32_t Online(const char*, const char*, const char*) override { return 0; }
  void Cleanup(const char*, const char*) override {}
  uint32_t Record(const char*, const char*, EPlace) override { return 0; }

  void LetC3Answer() {
    std::lock_guard<std::mutex> lock(mutex);
    c3Answers = true;
    answer.notify_all();
  }

  std::mutex mutex;
  std::condition_variable answer;
  bool c3Answers = false;
  int c3Askers = 0;
  bool deadlineSet = false;
  std::chrono::steady_clock::duration left{};
};

TEST(LivePlace, UnknownIsNotAskedAndATricklingClusterHoldsOneAsker) {
  CSlowGroup group;
  ZubMig::SetOps(&group);

  // c3 does not answer within the bound; its asker's calls end by then.
  CLivePlace first;
  first.Read("R1", 1);
  ASSERT_EQ(first.Unreadable().size(), 2u);
  EXPECT_EQ(first.Unreadable()[0], std::make_pair(std::string("c1"), std::string("cannot read its services")));
  EXPECT_EQ(first.Unreadable()[1], std::make_pair(std::string("c3"), std::string("no answer within 1 s")));
  EXPECT_FALSE(first.Answered("c1"));
  EXPECT_EQ(first.At("c1", "R1"), ZubMig::PLACE_UNREADABLE);
  EXPECT_EQ(first.At("c2", "R1"), ZubMig::PLACE_OFFLINE);
  {
    std::lock_guard<std::mutex> lock(group.mutex);
    EXPECT_TRUE(group.deadlineSet);
    EXPECT_LE(group.left, std::chrono::seconds(1));
  }

  // Read again while that asker still waits: no second one, c3 not asked.
  CLivePlace second;
  second.Read("*", 1);
  {
    std::lock_guard<std::mutex> lock(group.mutex);
    EXPECT_EQ(group.c3Askers, 1);
  }
  ASSERT_EQ(second.Unreadable().size(), 1u);
  EXPECT_EQ(second.Unreadable()[0], std::make_pair(std::string("c3"), std::string("still asking")));
  // A read of every resource keeps the rest of c1's answer.
  EXPECT_TRUE(second.Answered("c1"));
  EXPECT_FALSE(second.Answered("c1", "R1"));
  EXPECT_TRUE(second.Answered("c1", "R2"));
  EXPECT_EQ(second.At("c1", "R2"), ZubMig::PLACE_RUNNING);
  EXPECT_EQ(second.Describe("R1"), "running nowhere; not asked: c3 (still asking), c1 (cannot read its services)");

  // Once c3's asker ends, the next read asks it anew.
  group.LetC3Answer();
  CLivePlace third;
  third.Read("R2", 30);
  EXPECT_TRUE(third.Answered("c3"));
  EXPECT_EQ(third.Describe("R2"), "running at c1");
  ZubMig::SetOps(nullptr);
}

// A peer call ends by its three time-outs together (15 s each unless set),
// or by the earlier deadline its thread already has.
TEST(LivePlace, PeerCallsEndByTheirTimeOutsOrAnEarlierDeadline) {
  using namespace std::chrono;
  for (const seconds outer : {seconds(0), seconds(5), seconds(100)}) {
    SCOPED_TRACE(outer.count());
    const steady_clock::time_point start = steady_clock::now();
    std::unique_ptr<CimXml::CallDeadline> caller;
    if (outer.count()) caller.reset(new CimXml::CallDeadline(start + outer));
    const seconds expected = outer.count() && outer < seconds(45) ? outer : seconds(45);
    {
      ZubEng::CPeerCallDeadline bound;
      CimXml::CallDeadline::TimePoint end;
      ASSERT_TRUE(CimXml::CallDeadline::Current(&end));
      EXPECT_GE(end - start, expected);
      EXPECT_LT(end - start, expected + seconds(5));
    }
    CimXml::CallDeadline::TimePoint after;
    EXPECT_EQ(CimXml::CallDeadline::Current(&after), outer.count() != 0);
  }
}

}  // namespace
