// The answers a start stands on, judged at the start.
#include "simfresh.h"

#include <algorithm>

#include "migration/liveplace.h"
#include "zub/zubnames.h"

namespace zubsim {

void CSimFreshReads::Answered(const std::string& asker, const std::string& cluster, const char* resource,
                              int64_t askedAt, const std::vector<ZubMig::XResourcePlace>& places) {
  if (asker == cluster) return;
  const bool all = std::string(resource) == "*";
  // A resource the peer did not list is offline there; one it cannot read
  // its services for was not answered.
  for (const std::string& r : m_world.Resources()) {
    if (!all && !zub::SameName(r.c_str(), resource)) continue;
    bool unreadable = false;
    for (const ZubMig::XResourcePlace& p : places)
      if (zub::SameName(p.resource.c_str(), r.c_str()) && p.place == ZubMig::PLACE_UNREADABLE) unreadable = true;
    if (!unreadable) m_answered[std::make_tuple(asker, cluster, r)] = askedAt;
  }
}

void CSimFreshReads::Starting(const std::string& cluster, const std::string& resource, int64_t askedAt) {
  const int64_t bound = ZubMig::CLivePlace::AskBoundSeconds();
  size_t fresh = 1;  // the starting cluster reads its own services as it starts
  int64_t newest = -1;
  for (const std::string& peer : m_world.Clusters()) {
    if (peer == cluster) continue;
    auto it = m_answered.find(std::make_tuple(cluster, peer, resource));
    if (it == m_answered.end()) continue;
    newest = std::max(newest, it->second);
    if (askedAt - it->second <= bound) ++fresh;
  }
  const size_t group = m_world.Clusters().size();
  if (fresh * 2 > group || group <= 2) return;
  m_world.Broke(resource + " was started at " + cluster + " on the group's answers of " +
                (newest < 0 ? std::string("no peer") : std::to_string(askedAt - newest) + " s before") +
                ", more than the ask bound of " + std::to_string(bound) + " s");
}

}  // namespace zubsim
