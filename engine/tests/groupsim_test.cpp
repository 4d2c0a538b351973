// The seeded simulation of a group of three clusters: random sequences of
// requests, failover rounds and faults, each checked once it has settled.
// A failure prints its seed and steps; ZUB_SIM_SEED=N replays one seed,
// ZUB_SIM_SEQUENCES=N runs N sequences (from ZUB_SIM_FIRST=N), ZUB_SIM_SHARD=I/N
// the I-th of N slices of them (the fixed seeds beside each), and
// ZUB_SIM_FULL_LOG=1 shows the engine's log of every step, not the last one;
// ZUB_SIM_REASONS=1 prints one line for every failing seed; ZUB_SIM_DIGEST=1
// prints every sequence's digest (simrun.h), which a seed replays.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "sim/simengine.h"
#include "sim/simrun.h"
#include "zubeng/workqueue.h"
#include "zubtest/zubtest.h"

// Thousands of short sequences allocate and free the same shapes over and
// over: a 32 MB quarantine still catches a use after free within a sequence,
// at a fifth less processor time than the default. ASAN_OPTIONS overrides it.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=32"; }

namespace {

using namespace zubsim;

// One engine for the whole program: a work queue cannot start again.
class EngineEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    root_.reset(new zubtest::TempRoot);
    ASSERT_TRUE(CEngineGroup::SetUpProcess());
  }
  void TearDown() override {
    g_cxWorkQueue.Deinit();
    root_.reset();
  }

 private:
  std::unique_ptr<zubtest::TempRoot> root_;
};
::testing::Environment* const g_engine = ::testing::AddGlobalTestEnvironment(new EngineEnvironment);

uint64_t EnvNumber(const char* name, uint64_t fallback) {
  const char* text = getenv(name);
  return text && *text ? strtoull(text, nullptr, 10) : fallback;
}

// The range of seeds: ZUB_SIM_SEQUENCES from ZUB_SIM_FIRST, and of that the
// I-th of N equal slices with ZUB_SIM_SHARD=I/N, so that ctest runs the
// slices side by side, each ending soon on a loaded machine (the slice is
// `*index` of `*shards`; 0 of 1 without one). False for a value that names
// no slice.
bool ChooseRange(uint64_t* first, uint64_t* count, unsigned* index, unsigned* shards) {
  *first = EnvNumber("ZUB_SIM_FIRST", 1);
  *count = EnvNumber("ZUB_SIM_SEQUENCES", 2500);
  *index = 0;
  *shards = 1;
  const char* shard = getenv("ZUB_SIM_SHARD");
  if (!shard || !*shard) return true;
  char end = 0;
  if (sscanf(shard, "%u/%u%c", index, shards, &end) != 2 || *index >= *shards) return false;
  const uint64_t each = (*count + *shards - 1) / *shards;
  *first += *index * each;
  *count = *index * each < *count ? std::min(each, *count - *index * each) : 0;
  return true;
}

// A group that does what it is asked and looks at nothing: the harness must
// catch it, and a seed that fails must fail again with the same steps.
class CBlindGroup : public CSimGroup {
 public:
  explicit CBlindGroup(CSimWorld& world) : m_world(world) {}
  void Migrate(const std::string& actor, const std::string& resource, const std::string& source,
               const std::string& destination, bool) override {
    if (resource == "*") return;
    const std::string from = source == "." ? actor : source == "*" ? m_world.At(actor).cache.at(resource) : source;
    const std::string to = destination.empty() ? "c1" : destination;
    if (!from.empty() && m_world.Read(actor, from, resource) != READ_UNREACHABLE) {
      m_world.StartOffline(from, resource, m_world.ChangeSeconds());
      m_world.Advance(m_world.ChangeSeconds());
    }
    m_world.StartOnline(to, resource, 0, m_world.ChangeSeconds());
  }
  void Online(const std::string& actor, const std::string& resource, bool) override {
    m_world.StartOnline(actor, resource, 0, m_world.ChangeSeconds());
  }
  void Offline(const std::string& actor, const std::string& resource) override {
    m_world.StartOffline(actor, resource, m_world.ChangeSeconds());
  }
  void FailoverRound(const std::string&) override {}
  void Refresh(const std::string& actor) override {
    XCluster& c = m_world.At(actor);
    for (const std::string& r : m_world.Resources()) {
      m_world.WriteRecord(actor, r, m_world.Local(actor, r) != READ_OFFLINE);
      for (const std::string& at : m_world.Clusters()) {
        const ERead read = m_world.Read(actor, at, r);
        if (read == READ_RUNNING || read == READ_CHANGING) c.cache[r] = at;
      }
    }
  }
  void Started(const std::string&) override {}

 private:
  CSimWorld& m_world;
};

std::unique_ptr<CSimGroup> Blind(CSimWorld& world) { return std::make_unique<CBlindGroup>(world); }

TEST(GroupSimulation, CatchesABlindGroupAndReplaysIt) {
  uint64_t failing = 0;
  std::string first;
  for (uint64_t seed = 1; seed <= 200 && !failing; ++seed) {
    XSimResult r = RunSequence(seed, Blind);
    if (!r.ok) {
      failing = seed;
      first = r.report;
    }
  }
  ASSERT_NE(failing, 0u) << "a group that checks nothing passed 200 sequences";
  EXPECT_NE(first.find("ZUB_SIM_SEED=" + std::to_string(failing)), std::string::npos) << first;
  EXPECT_EQ(RunSequence(failing, Blind).report, first);
}

std::unique_ptr<CSimGroup> Engine(CSimWorld& world) { return std::make_unique<CEngineGroup>(world); }

// The engine's own migration, heal, fallback and failover code in the
// group: a fixed set of seeds, or ZUB_SIM_SEED / ZUB_SIM_SEQUENCES.
TEST(GroupSimulation, EngineKeepsOneCopy) {
  const uint64_t only = EnvNumber("ZUB_SIM_SEED", 0);
  uint64_t first = only, count = 1;
  unsigned index = 0, shards = 1;
  if (!only) {
    ASSERT_TRUE(ChooseRange(&first, &count, &index, &shards)) << "ZUB_SIM_SHARD=" << getenv("ZUB_SIM_SHARD");
  }
  const auto start = std::chrono::steady_clock::now();
  std::vector<uint64_t> failed;
  std::string report;
  // Beside the range, seeds that fail when a guard of the engine is taken
  // out and the range does not show it (what a lost node held reading as
  // changing; a peer that can be reached but stays silent starting
  // nothing; debts changed one value at a time while the other node
  // writes), or that once failed where the range passed (debts that
  // waited on each other across a cut, a debt left at the other node while
  // the directory failed, and two that guarded the fallback's pause and
  // the last look before a migration's online), one where an offline
  // of a resource that shows offline must still reach the services, which
  // would restart it after a lost node beside a copy started elsewhere, and
  // one where the master node's start permits must stay its own across a
  // refresh's look from the other node (a debt of a copy whose load failed
  // after its online gave up is taken back only by the node that holds it),
  // and one where a heal that was due must get its rounds again after lost
  // nodes kept a copy changing. Then more of the first kind: a push held
  // back only for now pushed again while its online waits, its permit not
  // marked refused (two), a failover refused for now remembered and tried
  // again (two), and one more lost node's resources reading as changing.
  // Last, two the simulation itself once played wrong: a load that failed
  // while another cluster's request ran must reach the waiting online's
  // watch, and a copy a script's online started under a migration's entry
  // is one the migration was accepted beside. Then more pushes held back
  // only for now (two; the second also a permit not marked refused) and
  // failovers refused for now remembered (three), found by tracing which
  // sequences reach them. Last, a failover that must land on a slow
  // directory: a start that read the group again wrote its debt again
  // each time, and its reads grew too old to start on, round after round.
  // And one the simulation judged too soon: two copies whose debt waited in
  // a node's local record while its cluster's directory took no write.
  const uint64_t found[] = {1000569,      1022452,      1027485,      1009257,      1006543,     1003002,
                            1001641,      41243256,     10815547248,  20156629811,  3308525178,  188125676170,
                            718205157,    367281065453, 44947670849,  92107716758,  361043710605, 481885645888,
                            193896580490, 437932040117, 54844365136,  430667963882, 357523598428, 214646273258};
  std::vector<uint64_t> seeds;
  // Each slice takes its share of them.
  if (!only && !getenv("ZUB_SIM_SEQUENCES"))
    for (size_t i = index; i < sizeof found / sizeof found[0]; i += shards) seeds.push_back(found[i]);
  for (uint64_t seed = first; seed < first + count; ++seed) seeds.push_back(seed);
  // Every 25th sequence runs again once the others have: a seed replays the
  // same after other sequences in this process and under the load of the
  // slices beside it (what one sequence leaves to the next, an engine thread
  // that takes its turn early, a real clock would show here).
  constexpr size_t kReplayEvery = 25;
  std::vector<XSimResult> replayed;
  for (size_t i = 0; i < seeds.size(); ++i) {
    XSimResult r = RunSequence(seeds[i], Engine);
    if (getenv("ZUB_SIM_DIGEST"))
      printf("seed %llu digest %016llx %s\n", static_cast<unsigned long long>(seeds[i]),
             static_cast<unsigned long long>(r.digest), r.ok ? "passed" : "failed");
    if (i % kReplayEvery == 0) replayed.push_back({r.ok, "", r.digest});
    if (r.ok) continue;
    failed.push_back(seeds[i]);
    if (getenv("ZUB_SIM_REASONS")) printf("%s\n", r.report.substr(0, r.report.find('\n')).c_str());
    // The first few in full: one fault often shows under several seeds.
    if (failed.size() <= 3) report += r.report;
  }
  std::string unlike;
  for (size_t i = 0; i < seeds.size(); i += kReplayEvery) {
    const XSimResult again = RunSequence(seeds[i], Engine);
    const XSimResult& once = replayed[i / kReplayEvery];
    if (again.ok != once.ok || again.digest != once.digest)
      unlike += " " + std::to_string(seeds[i]) + (again.ok != once.ok ? " (passed once, failed once)" : "");
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  printf("%zu sequences (from seed %llu) in %.1f s, %zu failed\n", seeds.size(),
         static_cast<unsigned long long>(first), seconds, failed.size());
  std::string list;
  for (size_t i = 0; i < failed.size() && i < 50; ++i) list += " " + std::to_string(failed[i]);
  EXPECT_TRUE(failed.empty()) << "failing seeds:" << list << "\nthe first ones:\n" << report;
  EXPECT_TRUE(unlike.empty()) << "seeds that did not replay the same when run again in this process:" << unlike
                              << "\n(ZUB_SIM_DIGEST=1 prints each sequence's digest: compare a range's with each seed's alone)";
}

}  // namespace
