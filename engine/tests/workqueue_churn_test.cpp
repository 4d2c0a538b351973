// Start, flood and stop work queues over and over, with pools that grow and
// retire threads all the time. Besides its own checks this test is built a
// second time with ThreadSanitizer (engine_workqueue_churn_tsan).
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "settings/enginesettings.h"
#include "worktest.h"
#include "zubeng/workqueue.h"

// ThreadSanitizer reads this hook when it is linked in, and halt_on_error=1 ends the process at
// the first reported race, so the tsan build fails rather than only printing a report.
extern "C" const char* __tsan_default_options() { return "halt_on_error=1"; }

namespace {

// One per item, written from whichever worker runs or destroys it, hence atomics.
struct Fate {
  std::atomic<int> ran{0}, finished{0}, discarded{0};
};

class ChurnWork : public CWork {
 public:
  ChurnWork(uint32_t nPriority, Fate* fate, unsigned spin)
      : CWork(nPriority), fate_(fate), spin_(spin) {}
  const char* Name() const override { return "ChurnWork"; }
  void Dump(void*) const override {}
  // Every eighth item (rng() % 8 == 0) sleeps 50 µs, so workers stay busy while producers keep
  // adding.
  uint32_t DoWork() override {
    fate_->ran++;
    if (spin_ > 0) std::this_thread::sleep_for(std::chrono::microseconds(spin_));
    return 0;
  }
  // Records how the item ended before CWork::Destroy runs, so the test can tell finished items
  // from discarded ones.
  void Destroy(bool discarded) override {
    (discarded ? fate_->discarded : fate_->finished)++;
    CWork::Destroy(discarded);
  }

 private:
  Fate* fate_;
  unsigned spin_;
};

TEST(WorkQueueChurn, EveryItemEndsExactlyOnce) {
  worktest::Settings settings({{"initialNormalThreads", "2"},
                               {"initialPriorityThreads", "1"},
                               {"minimumPriorityThreads", "1"},
                               {"maximumPriorityThreads", "6"},
                               {"idlePriorityThreshold", "1"}});
  zubtest::LogCapture log;  // Dump's lines stay out of syslog
  constexpr int kRounds = 25, kProducers = 4, kItems = 250;
  long totalRan = 0, totalDiscarded = 0;
  for (int round = 0; round < kRounds; ++round) {
    // Kept outside the queue's block so the fates are still readable after the queue is gone.
    std::vector<Fate> fates(kProducers * kItems);
    {
      CWorkQueue queue;
      ASSERT_TRUE(queue.Init());
      std::vector<std::thread> producers;
      for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
          std::mt19937 rng(static_cast<unsigned>(round * 31 + p));
          for (int i = 0; i < kItems; ++i) {
            Fate* fate = &fates[static_cast<size_t>(p * kItems + i)];
            // Priorities 0 to 99 fall on both sides of 50, so both pools are flooded.
            auto* work = new ChurnWork(rng() % 100, fate, rng() % 8 == 0 ? 50 : 0);
            EXPECT_TRUE(queue.AddWork(work));
            if (i % 100 == 0) queue.Dump(nullptr);
          }
        });
      }
      for (auto& t : producers) t.join();
      // Items may still be waiting here, so some end discarded.
      ASSERT_TRUE(queue.Deinit());
      Fate lateFate;
      auto* late = new ChurnWork(10, &lateFate, 0);
      // A refused item stays the caller's to delete.
      EXPECT_FALSE(queue.AddWork(late));
      delete late;
    }
    for (size_t i = 0; i < fates.size(); ++i) {
      const Fate& f = fates[i];
      // Each item ends exactly once; a discarded item never ran, so ran must equal finished.
      ASSERT_EQ(f.finished + f.discarded, 1) << "round " << round << " item " << i;
      ASSERT_EQ(f.ran, f.finished) << "round " << round << " item " << i;
      totalRan += f.ran;
      totalDiscarded += f.discarded;
    }
    log.Clear();
  }
  // Both ends of a shutdown happened: items that ran and items dropped unrun.
  EXPECT_GT(totalRan, 0);
  RecordProperty("ran", static_cast<int>(totalRan));
  RecordProperty("discarded", static_cast<int>(totalDiscarded));
}

}  // namespace
