// A node lost while a migration's online loads at its destination, and the
// daemon of the node that stays started anew just then: it never heard of
// the loss, so nothing marks the resource as one the cluster services may
// start again. They do, on the node that stays, after a while in which the
// destination reads offline. (The migration's online at its destination is
// the one its log announces: "Bringing resource ... online at cluster ...";
// only one that took the resource offline at a source first: its fallback
// is what waits for such a restart.)
#pragma once

#include <cstdint>
#include <string>

#include "simsteps.h"
#include "simworld.h"

namespace zubsim {

class CSimLostLoad {
 public:
  CSimLostLoad(CSimWorld& world, uint64_t seed);
  // The engine logged `line`: a migration's online at its destination comes next.
  void Heard(const char* line);
  // `cluster` is asked for an online of `resource` now (`peer`: by another
  // cluster, and no other request of it comes meanwhile).
  void Asked(const std::string& cluster, const std::string& resource, bool peer);

 private:
  std::string m_resource, m_destination;  // the online announced, until it is asked
  std::string m_sourced;                  // the resource whose migration last accepted has a source
  CSimWorld& m_world;
  CSimRandom m_random;  // its own stream: the sequence's steps and faults stay as drawn
  unsigned m_percent = 0;  // of such onlines in this sequence
};

}  // namespace zubsim
