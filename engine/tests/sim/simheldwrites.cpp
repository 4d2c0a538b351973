// The directory servers that hold writes for a while.
#include "simheldwrites.h"

namespace zubsim {

namespace {
// A hold lasts tens of seconds: some outlast a caller's wait on their own.
constexpr unsigned kLeastSeconds = 20;
constexpr unsigned kMoreSeconds = 40;
}  // namespace

CSimHeldWrites::CSimHeldWrites(CSimWorld& world, uint64_t seed) : m_world(world), m_random(seed ^ 0x40d1d5e7ull) {
  static const unsigned kPercent[] = {0, 0, 0, 0, 0, 10};
  m_percent = kPercent[m_random.Below(6)];
}

void CSimHeldWrites::Write(const std::string& cluster) {
  if (!m_percent || cluster.empty() || m_world.Quiet()) return;
  int64_t& until = m_until[cluster];
  if (until <= m_world.Now() && m_random.Chance(m_percent))
    until = m_world.Now() + kLeastSeconds + m_random.Below(kMoreSeconds);
  if (until > m_world.Now()) m_world.Advance(until - m_world.Now());
}

}  // namespace zubsim
