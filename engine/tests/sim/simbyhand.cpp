// An administrator's online at a surviving site while another site is dark.
#include "simbyhand.h"

namespace zubsim {

namespace {

// How many dark sites in a hundred see an administrator bring a resource up by hand.
constexpr unsigned kByHandPercent = 50;

}  // namespace

CSimByHand::CSimByHand(CSimWorld& world, uint64_t seed) : m_world(world), m_random(seed ^ 0x62795f68616e64ull) {}

void CSimByHand::SiteDark(const std::string& lost, int64_t ruleAt,
                          const std::function<void(const std::string&, const std::string&)>& online) {
  if (!m_random.Chance(kByHandPercent)) return;
  std::string at;
  for (const std::string& c : m_world.Clusters())
    if (c != lost && (at.empty() || m_random.Chance(50))) at = c;
  // Well after the site went dark, with time left for the load before the rule fires.
  const int64_t loadSeconds = 5 + m_random.Below(30);
  const int64_t left = ruleAt - m_world.Now();
  m_world.Advance(30 + m_random.Below(static_cast<unsigned>(left - 90 - loadSeconds)));
  if (m_world.At(at).daemon != DAEMON_UP) return;
  // The first of the dark site's resources (by name) that runs nowhere else.
  for (const std::string& r : m_world.Resources()) {
    const std::vector<std::string> holders = m_world.Holders(r);
    if (holders.size() != 1 || holders[0] != lost) continue;
    const int64_t change = m_world.ChangeSeconds();
    m_world.SetChangeSeconds(loadSeconds);
    online(at, r);
    m_world.SetChangeSeconds(change);
    return;
  }
}

}  // namespace zubsim
