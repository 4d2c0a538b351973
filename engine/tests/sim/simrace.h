// Two onlines of one resource at two clusters at the same moment (two
// administrators, or a failover round and an administrator): while one
// cluster's online has its work item under way (its scripts, its device
// scan, between its check and its start, its wait for the services),
// another cluster's online of the same resource runs whole. Drawn from a
// stream of its own, so that the steps and the outside's faults of a
// sequence stay as drawn until a race meets them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "simsteps.h"

namespace zubsim {

// The race drawn for one online: another cluster's online of its resource
// `after` seconds into its work item (`at` empty: none). With `frozen`, the
// first cluster's daemon stands still from then on for that long, and the
// other online comes `lead` seconds into it: long enough for the group to
// hold the first one lost. The daemon stands still only while its online
// waits for its start (its services not asked yet).
struct XRace {
  std::string cluster, resource, at;
  int64_t after = 0;
  int64_t frozen = 0, lead = 0;
  // Otherwise the first cluster's services, busy starting its copy, may
  // answer no query for that long as the other online comes.
  int64_t busy = 0;
  unsigned asked = 0;  // the first cluster's services' count of changes asked as its work item began
  int64_t when = -1;  // set once the work item is under way
};

class CSimRace {
 public:
  explicit CSimRace(uint64_t seed) : m_random(seed ^ 0x2545F4914F6CDD1Dull), m_busy(seed ^ 0x6275737973766373ull) {}
  // An online of `resource` is asked at `cluster`.
  XRace Draw(const std::string& cluster, const std::string& resource, const std::vector<std::string>& clusters);

 private:
  CSimRandom m_random;
  CSimRandom m_busy;  // its own stream: the races drawn before it stay as they were
};

}  // namespace zubsim
