// An administrator who took a resource offline brings it up again at once,
// at a cluster and node of his choosing (a move by hand, or a restart):
// an online of a resource that runs nowhere, asked at either node. Drawn
// from a stream of its own, so that the steps and the outside's faults of
// a sequence stay as drawn until an offline meets it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "simsteps.h"

namespace zubsim {

struct XBringBack {
  std::string at;  // empty: none
  bool atMaster = true;
};

class CSimBringBack {
 public:
  explicit CSimBringBack(uint64_t seed) : m_random(seed ^ 0x6272696e676261ull) {}
  XBringBack Draw(const std::vector<std::string>& clusters);

 private:
  CSimRandom m_random;
};

}  // namespace zubsim
