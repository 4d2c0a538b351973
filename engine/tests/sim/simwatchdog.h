// A script at a cluster that brings a resource back online when it sees it
// go offline there: its online reaches the engine's entry (and the group's
// check) just after an offline ended there and its asker saw it offline,
// before the asker goes on (a migration, whose online at the destination
// comes next).
#pragma once

#include <cstdint>
#include <string>

#include "simsteps.h"

namespace zubsim {

class CSimWatchdog {
 public:
  explicit CSimWatchdog(uint64_t seed);
  // An offline asked of `cluster` has ended there: whether its script asks
  // for the online now.
  bool Restarts(const std::string& cluster, const std::string& resource);

 private:
  CSimRandom m_random;  // its own stream: the sequence's steps and faults stay as drawn
  unsigned m_percent = 0;  // of such offlines in this sequence
};

}  // namespace zubsim
