// The steps of a simulated sequence, drawn from a seed, and their text form.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zubsim {

enum EStepKind {
  STEP_MIGRATE,        // resource (or "*") from source form to destination, asked at `actor`
  STEP_ONLINE,         // an online request at `actor`
  STEP_OFFLINE,        // an offline request at `actor`
  STEP_FAILOVER,       // a failover round at every cluster whose daemon runs
  STEP_CUT,            // both directions between `actor` and `other`
  STEP_CUT_ONE_WAY,    // `actor` no longer reaches `other`
  STEP_HEAL,           // every link up again
  STEP_MASTER_CHANGE,  // `actor`'s master node moves to its other node
  STEP_KILL_NODE,      // `actor`'s master node is lost; services restart its resources
  STEP_KILL_DAEMON,    // `actor`'s master daemon stops, starts again after `seconds`
  STEP_FREEZE,         // `actor`'s daemon hangs for `seconds`
  STEP_DIRECTORY_FAIL, // `actor`'s directory refuses writes for `seconds`
  STEP_WAIT,           // time passes
};

// How a migration names its source.
enum ESourceForm {
  SOURCE_EMPTY,  // ""
  SOURCE_NAMED,  // where the resource runs, as the acting cluster last knew it
  SOURCE_STALE,  // a cluster where it does not run
  SOURCE_SELF,   // "."
  SOURCE_ANY,    // "*"
};

struct XStep {
  EStepKind kind = STEP_WAIT;
  std::string actor, other;
  std::string resource;
  ESourceForm source = SOURCE_EMPTY;
  std::string destination;  // "" lets the engine choose
  int64_t seconds = 0;      // a delay of the step, or how long a fault lasts
  bool atMaster = true;     // a request asked at the master node, else at the other node
  // Another request of the same resource, at `meanwhileAt`'s master node,
  // that runs at the engine's `meanwhileCall`-th call into the group
  // (STEP_WAIT: none).
  EStepKind meanwhile = STEP_WAIT;
  std::string meanwhileAt;
  int meanwhileCall = 0;
  int64_t gap = 0;          // a lost node: how long before the services restart its resources
  // A fault that strikes `faultAfter` seconds into a request (STEP_WAIT: none):
  // one of the fault kinds above, at `faultAt`, lasting `faultSeconds`.
  EStepKind fault = STEP_WAIT;
  std::string faultAt, faultOther;
  int64_t faultAfter = 0, faultSeconds = 0;
};

std::string StepText(const XStep& step);

// A small deterministic generator: the same seed gives the same steps on every platform.
class CSimRandom {
 public:
  // Neighbouring seeds start far apart in the generator's cycle.
  explicit CSimRandom(uint64_t seed) : m_state(seed) { m_state = Next(); }
  uint64_t Next();
  // 0 .. n-1
  unsigned Below(unsigned n) { return n ? static_cast<unsigned>(Next() % n) : 0; }
  bool Chance(unsigned percent) { return Below(100) < percent; }

 private:
  uint64_t m_state;
};

// One sequence of `count` steps for the group's clusters and resources.
std::vector<XStep> DrawSteps(CSimRandom& random, const std::vector<std::string>& clusters,
                             const std::vector<std::string>& resources, size_t count);

}  // namespace zubsim
