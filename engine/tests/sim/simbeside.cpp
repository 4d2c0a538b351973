// Starts judged against the age of the reads they may rest on.
#include "simbeside.h"

#include <algorithm>

#include "migration/liveplace.h"
#include "simpeers.h"

namespace zubsim {

CSimFreshness::CSimFreshness(CSimWorld& world, const CSimPeers& peers) : m_world(world), m_peers(peers) {
  // Each look schedules the next one second later, so held and apart times are sampled once per
  // simulated second, starting with the current one.
  m_world.Later(0, [this] { Look(); });
}

void CSimFreshness::Look() {
  const int64_t now = m_world.Now();
  for (const std::string& c : m_world.Clusters()) {
    const XCluster& x = m_world.At(c);
    for (const auto& s : x.services) {
      XHeld& h = m_held[{c, s.first}];
      // Any change asked of the services since the last look may have left
      // it offline for a moment: held only from now.
      if (s.second.place == PLACE_OFFLINE) h.since = -1;
      else if (h.since < 0 || h.asked != s.second.asked) h.since = now;
      h.asked = s.second.asked;
    }
    // Only a running daemon asks its peers, so seconds apart are counted only while the asker's
    // daemon is up.
    if (x.daemon != DAEMON_UP) continue;
    for (const std::string& other : m_world.Clusters())
      if (other != c && !m_world.Talks(c, other)) m_apart[{c, other}] = now;
  }
  m_world.Later(1, [this] { Look(); });
}

std::string CSimFreshness::Judge(const std::string& cluster, const std::string& resource,
                                 int64_t unknownSince) const {
  const int64_t now = m_world.Now();
  const int64_t bound = ZubMig::CLivePlace::AskBoundSeconds();
  for (const std::string& c : m_world.Holders(resource)) {
    if (c == cluster || !m_world.Talks(cluster, c)) continue;
    auto held = m_held.find({c, resource});
    // The copy must have run since strictly before the bound began: with a bound of 10 at t=100,
    // since=89 qualifies and since=90 does not.
    if (held == m_held.end() || held->second.since < 0 || held->second.since >= now - bound) continue;
    auto apart = m_apart.find({cluster, c});
    // Any second apart from that holder within the bound means some read the start rests on may
    // not have shown the copy.
    if (apart != m_apart.end() && apart->second >= now - bound) continue;
    // The unknown answer is looked for from the earlier of unknownSince and the bound's start.
    if (m_peers.AnsweredUnknown(cluster, c, resource, std::min(unknownSince, now - bound))) continue;
    return resource + " was started at " + cluster + " on reads older than " + std::to_string(bound) +
           " s: it ran at " + c + " since t=" + std::to_string(held->second.since) + ", which " + cluster +
           " could ask whenever its daemon ran since t=" + std::to_string(now - bound);
  }
  return "";
}

}  // namespace zubsim
