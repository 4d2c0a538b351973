// Answers that hid a start their own daemon had asked for.
#include "simownstart.h"

#include "zubeng/settings.h"

namespace zubsim {

void CSimOwnStarts::Starting(const std::string& cluster, const std::string& resource, int node) {
  XCluster& c = m_world.At(cluster);
  // This ask is counted as the services take it up.
  m_started[{cluster, resource}] = {m_world.Now(), node, c.incarnation, c.daemonEnds[node],
                                    c.services.at(resource).asked + 1};
}

void CSimOwnStarts::Answered(const std::string& asker, const std::string& cluster,
                             const std::vector<ZubMig::XResourcePlace>& places) {
  XCluster& c = m_world.At(cluster);
  for (const ZubMig::XResourcePlace& p : places) {
    if (p.place != ZubMig::PLACE_UNREADABLE) continue;
    auto it = m_started.find({cluster, p.resource});
    auto service = c.services.find(p.resource);
    if (it == m_started.end() || service == c.services.end()) continue;
    const XStart& s = it->second;
    // The daemon that asked still answers for its cluster and still waits:
    // the same master node, not ended since, within the online's time-out,
    // its services still loading on that very ask.
    const bool waits = s.node == c.master && s.incarnation == c.incarnation && s.ends == c.daemonEnds[s.node] &&
                       m_world.Now() - s.at < g_cxSettings.GetSecondsSetting("resourceOnlineTimeout", 300);
    if (waits && service->second.place == PLACE_LOADING && service->second.asked == s.asked)
      m_hidden[std::make_tuple(asker, cluster, p.resource)] = m_world.Now();
  }
}

bool CSimOwnStarts::HidStart(const std::string& asker, const std::string& cluster, const std::string& resource,
                             int64_t since) const {
  auto it = m_hidden.find(std::make_tuple(asker, cluster, resource));
  return it != m_hidden.end() && it->second >= since;
}

}  // namespace zubsim
