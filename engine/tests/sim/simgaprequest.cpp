// Requests asked while a lost node's resources wait for their restart.
#include "simgaprequest.h"

namespace zubsim {

namespace {
// How often such a request follows a lost node, and how often it is a move.
constexpr unsigned kGapPercent = 60;
constexpr unsigned kMovePercent = 50;
}  // namespace

XGapRequest CSimGapRequest::Draw(const std::string& cluster, const std::vector<std::string>& held, int64_t gap,
                                 const std::vector<std::string>& clusters) {
  XGapRequest r;
  // Asked while the restart is still to come.
  if (held.empty() || gap < 2 || !m_random.Chance(kGapPercent)) return r;
  r.resource = held[m_random.Below(held.size())];
  r.after = 1 + m_random.Below(static_cast<unsigned>(gap - 1));
  if (m_random.Chance(kMovePercent)) do r.destination = clusters[m_random.Below(clusters.size())]; while (r.destination == cluster);
  return r;
}

}  // namespace zubsim
