// Scripts that bring a resource back online where a migration took it offline.
#include "simwatchdog.h"

namespace zubsim {

namespace {

// How many sequences in a hundred have such a script, and how many of the
// offlines asked there it meets.
constexpr unsigned kSequencePercent = 10;
constexpr unsigned kOfflinePercent = 50;

}  // namespace

CSimWatchdog::CSimWatchdog(uint64_t seed) : m_random(seed ^ 0x7761746368646f67ull) {
  m_percent = m_random.Chance(kSequencePercent) ? kOfflinePercent : 0;
}

bool CSimWatchdog::Restarts(const std::string&, const std::string&) {
  return m_percent && m_random.Chance(m_percent);
}

}  // namespace zubsim
