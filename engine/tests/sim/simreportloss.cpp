// Nodes lost just after their daemon reported to a holder of their debt.
#include "simreportloss.h"

#include "migration/owedstore.h"

namespace zubsim {

namespace {

// How many sequences in a hundred have such losses, and how many reports
// to a holder of the reporter's debt meet one.
constexpr unsigned kSequencePercent = 8;
constexpr unsigned kReportPercent = 30;

}  // namespace

CSimReportLoss::CSimReportLoss(CSimWorld& world, uint64_t seed) : m_world(world), m_random(seed ^ 0x7265706c6f7373ull) {
  m_percent = m_random.Chance(kSequencePercent) ? kReportPercent : 0;
}

bool CSimReportLoss::Owes(const std::string& holder, const std::string& peer, const std::string& resource) const {
  const XCluster& c = m_world.At(holder);
  for (const XOwed& o : c.owed)
    if (o.resource == resource && o.source == peer) return true;
  auto listed = c.directory.find(ZubMig::kOwedAttribute);
  if (listed == c.directory.end()) return false;
  for (const std::string& value : listed->second)
    if (value.compare(0, resource.size() + peer.size() + 2, resource + "\t" + peer + "\t") == 0) return true;
  return false;
}

std::string CSimReportLoss::Reporting(const std::string& holder, const std::string& peer,
                                      const std::vector<std::string>& primary) {
  if (!m_percent) return "";
  bool owed = false;
  for (const std::string& r : primary) owed = owed || Owes(holder, peer, r);
  if (!owed || !m_random.Chance(m_percent)) return "";
  // Its services start it again on the node that stays at once, loading a
  // while: the group's rounds see the change under way and settle after it.
  const int64_t takeover = 5 + m_random.Below(40);
  m_world.LoseNode(peer, 0, takeover);
  return "master node of " + peer + " lost just after it reported to " + holder + " (takeover " +
         std::to_string(takeover) + " s)";
}

}  // namespace zubsim
