// A load that takes minutes (a database that recovers its log, a large
// file system checked before it mounts): the online's caller may stop
// waiting long before the services have it running, and the group's
// periodic work meets it still loading. A copy started while the last one
// was never stopped (it runs on at a cluster this one cannot talk to: a
// failover's start) recovers first, and so takes minutes more often.
#pragma once

#include <cstdint>
#include <string>

#include "simsteps.h"
#include "simworld.h"

namespace zubsim {

class CSimSlowLoad {
 public:
  CSimSlowLoad(CSimWorld& world, uint64_t seed);

 private:
  // The seconds a load now asked at `at` takes beyond the step's.
  int64_t Extra(const std::string& at, const std::string& resource);

  CSimWorld& m_world;
  CSimRandom m_random;  // its own stream: the sequence's steps and faults stay as drawn
  CSimRandom m_recovering;  // another one for the loads that recover
  unsigned m_percent = 0;  // of the loads in this sequence
};

}  // namespace zubsim
