// A request right after a lost node, before the cluster's services have
// started its resources again on the node that stays: an administrator
// who saw the node go takes one of them offline there, or moves it to
// another cluster. The services show it offline until they restart it.
// Drawn from a stream of its own, so that the steps and the outside's
// faults of a sequence stay as drawn until a lost node meets it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "simsteps.h"

namespace zubsim {

struct XGapRequest {
  std::string resource;     // empty: none
  std::string destination;  // empty: an offline, else a migration there
  int64_t after = 0;        // seconds after the node was lost
};

class CSimGapRequest {
 public:
  explicit CSimGapRequest(uint64_t seed) : m_random(seed ^ 0x6761707265717374ull) {}
  // `cluster` lost the node that ran `held`; its services start them again
  // after `gap` seconds.
  XGapRequest Draw(const std::string& cluster, const std::vector<std::string>& held, int64_t gap,
                   const std::vector<std::string>& clusters);

 private:
  CSimRandom m_random;
};

}  // namespace zubsim
