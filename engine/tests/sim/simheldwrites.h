// A directory server that holds writes: now and then it stops taking them
// for tens of seconds (its store busy, a replica it waits for), and every
// write that comes in meanwhile is answered only when it goes on. Drawn
// from a stream of its own: the sequences without it stay as they were.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "simsteps.h"
#include "simworld.h"

namespace zubsim {

class CSimHeldWrites {
 public:
  CSimHeldWrites(CSimWorld& world, uint64_t seed);
  // Before a write reaches `cluster`'s directory server: returns once the
  // server takes it, the clock moved on meanwhile.
  void Write(const std::string& cluster);
  // In how many of a hundred writes the server starts holding (0: never in this sequence).
  unsigned Percent() const { return m_percent; }

 private:
  CSimWorld& m_world;
  CSimRandom m_random;
  unsigned m_percent = 0;
  std::map<std::string, int64_t> m_until;  // by cluster: when its server takes writes again
};

}  // namespace zubsim
