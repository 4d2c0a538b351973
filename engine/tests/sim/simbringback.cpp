// Onlines asked right after an administrator's offline.
#include "simbringback.h"

namespace zubsim {

namespace {
// How often an offline is followed by such an online, and how often that
// is asked at the node that is not the master.
constexpr unsigned kBringBackPercent = 50;
constexpr unsigned kOtherNodePercent = 50;
}  // namespace

XBringBack CSimBringBack::Draw(const std::vector<std::string>& clusters) {
  XBringBack b;
  if (!m_random.Chance(kBringBackPercent)) return b;
  b.at = clusters[m_random.Below(clusters.size())];
  b.atMaster = !m_random.Chance(kOtherNodePercent);
  return b;
}

}  // namespace zubsim
