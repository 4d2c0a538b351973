// Items per second through CWorkQueue, fed by 8 producer threads, against a
// minimal pool with the same number of threads: one mutex, one condition
// variable and a priority queue. Prints one line per workload and the ratio.
//
//   bench_workqueue [items]     (default 400000)
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <queue>
#include <random>
#include <thread>
#include <vector>

#include "zubeng/workqueue.h"

namespace {

// Each producer adds every kProducers-th item, so items are split evenly. With 10 items, producers
// 0 and 1 add two each and the other six add one each.
constexpr int kProducers = 8;

// Counts finished items across all worker threads. Run resets it before each measurement and waits
// until it reaches the item count.
std::atomic<long> g_nDone{0};

class BenchWork : public CWork {
 public:
  BenchWork(uint32_t nPriority, unsigned spinNs) : CWork(nPriority), spinNs_(spinNs) {}
  const char* Name() const override { return "BenchWork"; }
  void Dump(void*) const override {}
  // Spins on steady_clock instead of sleeping, so a worker stays busy on the CPU for the item's
  // whole cost. A spinNs of 0 skips the loop, leaving only the counter update.
  uint32_t DoWork() override {
    if (spinNs_) {
      auto end = std::chrono::steady_clock::now() + std::chrono::nanoseconds(spinNs_);
      while (std::chrono::steady_clock::now() < end) {
      }
    }
    g_nDone.fetch_add(1, std::memory_order_relaxed);
    return 0;
  }

 private:
  unsigned spinNs_;
};

// The smallest pool that does the same job.
class MinimalPool {
 public:
  explicit MinimalPool(unsigned threads) {
    for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { Run(); });
  }
  // Sets stop_ under the lock before notify_all, so no worker misses the wakeup between testing
  // its predicate and waiting.
  ~MinimalPool() {
    {
      std::lock_guard<std::mutex> l(m_);
      stop_ = true;
    }
    cv_.notify_all();
    for (auto& t : workers_) t.join();
  }
  void Add(CWork* work) {
    {
      std::lock_guard<std::mutex> l(m_);
      queue_.push(work);
    }
    cv_.notify_one();
  }

 private:
  struct Later {
    // The comparator puts the item with the lowest priority number on top, so smaller numbers are
    // served first.
    bool operator()(const CWork* a, const CWork* b) const { return b->priority < a->priority; }
  };
  void Run() {
    for (;;) {
      CWork* work;
      {
        std::unique_lock<std::mutex> l(m_);
        cv_.wait(l, [this] { return stop_ || !queue_.empty(); });
        // Reached with the queue empty only after stop_ is set, so workers drain every queued item
        // before they exit.
        if (queue_.empty()) return;
        work = queue_.top();
        queue_.pop();
      }
      // Runs the item outside the lock, so other workers can take items meanwhile.
      work->DoWork();
      work->Destroy(false);
    }
  }
  std::mutex m_;
  std::condition_variable cv_;
  std::priority_queue<CWork*, std::vector<CWork*>, Later> queue_;
  bool stop_ = false;
  std::vector<std::thread> workers_;
};

struct Workload {
  const char* name;
  uint32_t lowest, highest;  // priorities drawn from [lowest, highest]
  unsigned spinNs;
};

template <typename AddFn>
double Run(long items, const Workload& w, AddFn add) {
  // The counter is shared by every run, which happen one after another, so it must start from zero
  // here.
  g_nDone = 0;
  auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      // Seeds each producer with a fixed value, so every run and both pools see the same priority
      // sequences.
      std::mt19937 rng(static_cast<unsigned>(p + 1));
      std::uniform_int_distribution<uint32_t> prio(w.lowest, w.highest);
      for (long i = p; i < items; i += kProducers) add(new BenchWork(prio(rng), w.spinNs));
    });
  }
  for (auto& t : producers) t.join();
  while (g_nDone.load() < items) std::this_thread::yield();
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  // Time includes starting the producers and waiting for the last item to finish, not just the
  // queueing.
  return static_cast<double>(items) / took.count();
}

double RunWorkQueue(long items, const Workload& w) {
  CWorkQueue queue;
  if (!queue.Init()) {
    std::fprintf(stderr, "work queue failed to start\n");
    std::exit(1);
  }
  double rate = Run(items, w, [&](CWork* work) {
    // An item that is not queued would never be counted, and Run would then wait forever, so a
    // refused item aborts.
    if (!queue.AddWork(work)) std::abort();
  });
  queue.Deinit();
  return rate;
}

double RunMinimal(long items, const Workload& w, unsigned threads) {
  MinimalPool pool(threads);
  return Run(items, w, [&](CWork* work) { pool.Add(work); });
}

}  // namespace

int main(int argc, char** argv) {
  long items = argc > 1 ? std::atol(argv[1]) : 400000;
  // The default settings: 3 normal and 2 priority threads to begin with.
  const unsigned kThreads = 5;
  const Workload workloads[] = {
      {"normal pool, empty items", 50, 99, 0},
      {"both pools, empty items", 0, 99, 0},
      {"both pools, 2 us items", 0, 99, 2000},
  };
  std::printf("%ld items, %d producers, default work queue threads vs a minimal pool of %u\n",
              items, kProducers, kThreads);
  for (const Workload& w : workloads) {
    double best_q = 0, best_m = 0;
    // Keeps the highest rate of three alternating runs for each pool, so one slow run affects
    // neither figure.
    for (int rep = 0; rep < 3; ++rep) {
      double q = RunWorkQueue(items, w);
      double m = RunMinimal(items, w, kThreads);
      if (q > best_q) best_q = q;
      if (m > best_m) best_m = m;
    }
    // Rates are inverse to time, so best_m / best_q is CWorkQueue's time over the minimal pool's.
    // For example, 1e6 against 2e6 items/s prints 2.00x.
    std::printf("%-26s CWorkQueue %10.0f items/s   minimal pool %10.0f items/s   CWorkQueue time %.2fx of minimal\n",
                w.name, best_q, best_m, best_m / best_q);
  }
  return 0;
}
