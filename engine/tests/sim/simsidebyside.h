// Two onlines of one resource side by side: as one cluster's online
// begins to check the group, its read of a peer reaches that peer just as the peer's
// own online of the resource has made its claim, so each check reads the
// other's claim. The peer's online then runs whole on a transport without
// faults, and the first check gets the answer the peer gave then (none,
// past the read's bound). Or the two cross: the read reaches the peer just
// before the peer's online claims, and so its answer shows no claim; the
// peer's check then reads the first one's claim, and its services, asked
// a request of their own, take their own time. Drawn
// from a stream of its own, so that the steps and the outside's faults of
// a sequence stay as drawn until it meets them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "migration/clusterops.h"
#include "simsteps.h"

namespace zubsim {

struct XSideBySide {
  bool active = false, served = false, answered = false;
  std::string asker, at, resource;
  int64_t askedAt = 0;
  std::vector<ZubMig::XResourcePlace> places;
  std::string why;
};

class CSimSideBySide {
 public:
  explicit CSimSideBySide(uint64_t seed)
      : m_random(seed ^ 0x9E3779B97F4A7C15ull), m_crossing(seed ^ 0x63726f7373696e67ull) {}
  // Whether `asker`'s read of `at` meets `at`'s own online. Only a peer
  // after the asker by name: the claimant that gives way then runs whole
  // while the other waits for its answer, as it would beside it.
  bool Draw(const std::string& asker, const std::string& at);
  // Whether the read that met the peer's online answered just before its
  // claim; then how long the peer's services take to load it.
  bool Crossing();
  int64_t CrossingSeconds();

 private:
  CSimRandom m_random;
  CSimRandom m_crossing;  // its own stream: the side-by-sides drawn before stay as they were
};

}  // namespace zubsim
