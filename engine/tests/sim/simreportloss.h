// A node lost just after its daemon reported a resource primary: the
// report reaches the cluster that holds the offline owed by it, whose heal
// then reads the resource changing there (its cluster services start it
// again on the node that stays) rather than running.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "simsteps.h"
#include "simworld.h"

namespace zubsim {

class CSimReportLoss {
 public:
  CSimReportLoss(CSimWorld& world, uint64_t seed);
  // `peer` reports `primary` to `holder`, whose daemon is about to hear it:
  // "" or, when the peer's master node was lost just after it sent the
  // report, what happened, for the trace.
  std::string Reporting(const std::string& holder, const std::string& peer, const std::vector<std::string>& primary);

 private:
  // Whether `holder` keeps an offline of `resource` owed by `peer` (in its
  // master's memory or its directory object).
  bool Owes(const std::string& holder, const std::string& peer, const std::string& resource) const;

  CSimWorld& m_world;
  CSimRandom m_random;  // its own stream: the sequence's steps and faults stay as drawn
  unsigned m_percent = 0;  // of such reports in this sequence
};

}  // namespace zubsim
