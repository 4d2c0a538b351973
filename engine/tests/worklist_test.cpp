#include "zubeng/worklist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <memory>
#include <random>

#include "zubeng/work.h"

namespace {

class Item : public CWork {
 public:
  Item(uint32_t nPriority, int id) : CWork(nPriority), id(id) {}
  const char* Name() const override { return "Item"; }
  void Dump(void*) const override {}
  uint32_t DoWork() override { return 0; }
  int id;
};

// The list as the queue's rule states it: at every take, stable-sort by
// priority, take the head, lower every non-zero priority left by one.
class ReferenceList {
 public:
  void Push(int id, uint32_t priority) { items_.push_back({id, priority}); }
  std::pair<int, uint32_t> Take() {
    items_.sort([](const auto& a, const auto& b) { return a.second < b.second; });  // stable
    auto head = items_.front();
    items_.pop_front();
    for (auto& i : items_) {
      if (i.second != 0) --i.second;
    }
    return head;
  }
  bool Empty() const { return items_.empty(); }

 private:
  std::list<std::pair<int, uint32_t>> items_;
};

// Random interleavings of arrivals and takes, with many ties, zeros and
// priorities that age down to zero: every take must match the rule above,
// both the item and the aged priority it carries.
TEST(WorkList, TakesLikeSortingAndAgingTheWholeList) {
  for (unsigned seed = 1; seed <= 200; ++seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<uint32_t> prio(0, seed % 2 ? 6 : 120);
    CWorkList list;
    ReferenceList ref;
    std::vector<std::unique_ptr<Item>> items;
    for (int step = 0; step < 300; ++step) {
      if (rng() % 3 != 0 || ref.Empty()) {
        uint32_t p = prio(rng);
        items.push_back(std::make_unique<Item>(p, static_cast<int>(items.size())));
        list.Push(items.back().get());
        ref.Push(items.back()->id, p);
      } else {
        auto expected = ref.Take();
        auto* got = static_cast<Item*>(list.Take());
        ASSERT_NE(got, nullptr);
        ASSERT_EQ(got->id, expected.first) << "seed " << seed << " step " << step;
        ASSERT_EQ(got->priority, expected.second) << "seed " << seed << " step " << step;
      }
    }
    // What is left comes out in the same order as well.
    std::vector<CWork*> rest = list.Items();
    for (CWork* w : rest) {
      auto expected = ref.Take();
      EXPECT_EQ(static_cast<Item*>(w)->id, expected.first);
    }
  }
}

// An old item of priority 80 is not starved by a steady flow of 50s: each
// take ages it, and after thirty takes it wins the tie as the earlier arrival.
TEST(WorkList, AgingLetsALowPriorityItemThrough) {
  CWorkList list;
  Item old(80, -1);
  list.Push(&old);
  std::vector<std::unique_ptr<Item>> fresh;
  int takes = 0;
  for (;;) {
    fresh.push_back(std::make_unique<Item>(50, static_cast<int>(fresh.size())));
    list.Push(fresh.back().get());
    CWork* got = list.Take();
    ++takes;
    if (got == &old) break;
    ASSERT_LT(takes, 100);
  }
  EXPECT_EQ(takes, 31);
  EXPECT_EQ(old.priority, 50u);
}

TEST(WorkList, EmptyListAndZeroPriority) {
  CWorkList list;
  EXPECT_EQ(list.Take(), nullptr);
  Item zero(0, 0), one(1, 1);
  list.Push(&one);
  list.Push(&zero);
  EXPECT_EQ(list.Take(), &zero);
  EXPECT_EQ(one.priority, 1u);
  list.Push(&zero);
  EXPECT_EQ(list.Take(), &one) << "aged to 0, it arrived before the new 0";
  EXPECT_EQ(one.priority, 0u);
  EXPECT_EQ(list.TakeAll(), std::vector<CWork*>{&zero});
  EXPECT_TRUE(list.Empty());
}

}  // namespace
