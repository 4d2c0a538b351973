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

}  // namespace

CSimSlowLoad::CSimSlowLoad(CSimWorld& world, uint64_t seed) : m_random(seed ^ 0x736c6f776c64ull) {
  m_percent = m_random.Chance(kSequencePercent) ? kLoadPercent : 0;
  if (m_percent)
    world.SetSlowLoad([this](const std::string& at, const std::string& r) { return Extra(at, r); });
}

int64_t CSimSlowLoad::Extra(const std::string&, const std::string&) {
  return m_random.Chance(m_percent) ? kLeastSeconds + m_random.Below(kSpreadSeconds) : 0;
}

}  // namespace zubsim
