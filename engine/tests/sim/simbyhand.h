// An administrator at a surviving site who, seeing another site dark, brings
// one of its resources up by hand at the surviving site (the group's own
// online) before the group's failover rule fires. The failover then finds
// that resource running at another cluster than the one it was last known
// at and does not move it; the dark site's other resources must still be
// moved, whatever their order.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "simsteps.h"
#include "simworld.h"

namespace zubsim {

class CSimByHand {
 public:
  CSimByHand(CSimWorld& world, uint64_t seed);

  // The site of `lost` went dark just now; the group's rule holds it lost
  // at `ruleAt`. Now and then the administrator acts before that, with
  // `online` (an administrator's online of a resource at a cluster). Time
  // goes on to that moment at most.
  void SiteDark(const std::string& lost, int64_t ruleAt,
                const std::function<void(const std::string& at, const std::string& resource)>& online);

 private:
  CSimWorld& m_world;
  CSimRandom m_random;  // its own stream: the sequence's steps and faults stay as drawn
};

}  // namespace zubsim
