// Loads that take minutes.
#include "simslowload.h"

namespace zubsim {

namespace {

// How many sequences in a hundred have such loads, how many of their loads
// are slow, and how long one takes beyond the step's own seconds.
constexpr unsigned kSequencePercent = 1;
constexpr unsigned kLoadPercent = 30;
constexpr unsigned kLeastSeconds = 250;
constexpr unsigned kSpreadSeconds = 150;
// How many loads in a hundred that recover are slow.
constexpr unsigned kRecoverPercent = 30;

}  // namespace

CSimSlowLoad::CSimSlowLoad(CSimWorld& world, uint64_t seed)
    : m_world(world), m_random(seed ^ 0x736c6f776c64ull), m_recovering(seed ^ 0x7265636f766572ull) {
  m_percent = m_random.Chance(kSequencePercent) ? kLoadPercent : 0;
  world.SetSlowLoad([this](const std::string& at, const std::string& r) { return Extra(at, r); });
}

int64_t CSimSlowLoad::Extra(const std::string& at, const std::string& resource) {
  if (m_percent && m_random.Chance(m_percent)) return kLeastSeconds + m_random.Below(kSpreadSeconds);
  bool recovers = false;
  for (const std::string& c : m_world.Holders(resource)) recovers = recovers || (c != at && !m_world.Talks(at, c));
  return recovers && m_recovering.Chance(kRecoverPercent) ? kLeastSeconds + m_recovering.Below(kSpreadSeconds) : 0;
}

}  // namespace zubsim
