// The simulated group's state and the rules its cluster services follow.
#include "simworld.h"

#include <algorithm>
#include <stdexcept>

namespace zubsim {

// Each cluster starts with a default service per resource, no directory record, nothing unwritten
// and an empty cache entry. XOR-ing the seed gives m_random a stream that differs from others
// built from the same seed.
CSimWorld::CSimWorld(const std::vector<std::string>& clusters, const std::vector<std::string>& resources,
                     uint64_t seed)
    : m_seed(seed), m_random(seed ^ 0x5DEECE66Dull), m_names(clusters), m_resources(resources) {
  for (const std::string& name : clusters) {
    XCluster c;
    c.name = name;
    for (const std::string& r : resources) {
      c.services[r];
      c.record[r] = false;
      c.unwritten[r] = false;
      c.cache[r] = "";
    }
    m_clusters.push_back(c);
  }
}

// Time moves one second at a time, so expiries and events interleave in order.
void CSimWorld::Advance(int64_t seconds) {
  for (int64_t i = 0; i < seconds; ++i) {
    ++m_now;
    for (XCluster& c : m_clusters) {
      if (c.daemon != DAEMON_UP && c.daemonUntil <= m_now) c.daemon = DAEMON_UP;
      if (c.directoryFails && c.directoryUntil <= m_now) c.directoryFails = false;
      for (auto& s : c.services) {
        if (s.second.until > m_now) continue;
        // A load that ends failing is marked with the second it failed; a later running state
        // clears the mark.
        if (s.second.place == PLACE_LOADING) {
          s.second.place = s.second.fails ? PLACE_OFFLINE : PLACE_RUNNING;
          if (s.second.fails) m_loadFailed[s.first] = m_now;
        }
        if (s.second.place == PLACE_RUNNING) m_loadFailed.erase(s.first);
        if (s.second.place == PLACE_UNLOADING) s.second.place = PLACE_OFFLINE;
      }
    }
    // Events run after the second's load and unload endings, so a RecordWhenDone callback due at a
    // load's end sees it finished. Each event is moved out and erased before it runs, because it
    // may call Later; an event added for now runs in the same second.
    while (!m_events.empty() && m_events.begin()->first <= m_now) {
      std::function<void()> event = std::move(m_events.begin()->second);
      m_events.erase(m_events.begin());
      event();
    }
  }
}

void CSimWorld::Later(int64_t after, std::function<void()> event) { m_events.emplace(m_now + after, std::move(event)); }

// Failed at t=100, the resource counts as failed through t=100+kFallbackDueSeconds-1.
bool CSimWorld::LoadFailed(const std::string& resource) const {
  auto it = m_loadFailed.find(resource);
  return it != m_loadFailed.end() && m_now - it->second < kFallbackDueSeconds;
}

bool CSimWorld::Known(const std::string& cluster) const {
  for (const XCluster& c : m_clusters)
    if (c.name == cluster) return true;
  return false;
}

XCluster& CSimWorld::At(const std::string& cluster) {
  for (XCluster& c : m_clusters)
    if (c.name == cluster) return c;
  throw std::invalid_argument("no cluster " + cluster);
}

const XCluster& CSimWorld::At(const std::string& cluster) const {
  return const_cast<CSimWorld*>(this)->At(cluster);
}

// Links are directed: A reaching B says nothing of B reaching A, and a cluster always reaches
// itself.
bool CSimWorld::Reaches(const std::string& from, const std::string& to) const {
  return from == to || m_down.count({from, to}) == 0;
}

// m_linkChanges counts only real changes: erase returns 0 or 1, and emplace keeps the first cut
// time of a link already down. A link to itself is never stored.
void CSimWorld::SetLink(const std::string& from, const std::string& to, bool up) {
  if (up) m_linkChanges += m_down.erase({from, to});
  else if (from != to) m_linkChanges += m_down.emplace(std::make_pair(from, to), m_now).second ? 1 : 0;
}

bool CSimWorld::CutOff(const std::string& cluster) const {
  for (const auto& link : m_down)
    if (link.first.first == cluster || link.first.second == cluster) return true;
  return false;
}

// Returns the longest outage between the two. At now=50, with A->B down since 20 and B->A since
// 35, it returns 30; with nothing down and the daemon up it returns 0.
int64_t CSimWorld::DownFor(const std::string& from, const std::string& to) const {
  if (from == to) return 0;
  int64_t since = m_now;
  for (const auto& link : {std::make_pair(from, to), std::make_pair(to, from)}) {
    auto it = m_down.find(link);
    if (it != m_down.end()) since = std::min(since, it->second);
  }
  if (At(to).daemon != DAEMON_UP) since = std::min(since, At(to).daemonSince);
  return m_now - since;
}

// Talks needs both directions and both daemons; Read checks only the asked cluster's daemon.
bool CSimWorld::Talks(const std::string& a, const std::string& b) const {
  return Reaches(a, b) && Reaches(b, a) && At(a).daemon == DAEMON_UP && At(b).daemon == DAEMON_UP;
}

ERead CSimWorld::Local(const std::string& at, const std::string& resource) const {
  const XService& s = At(at).services.at(resource);
  switch (s.place) {
    case PLACE_RUNNING: return READ_RUNNING;
    case PLACE_OFFLINE: return READ_OFFLINE;
    default: return READ_CHANGING;
  }
}

ERead CSimWorld::Read(const std::string& from, const std::string& at, const std::string& resource) const {
  if (from != at && (!Reaches(from, at) || !Reaches(at, from) || At(at).daemon != DAEMON_UP)) return READ_UNREACHABLE;
  return Local(at, resource);
}

// Every call counts in `asked`, also when nothing changes: a running or loading resource is a
// no-op, and an unloading one is refused.
bool CSimWorld::StartOnline(const std::string& at, const std::string& resource, int node, int64_t seconds) {
  XService& s = At(at).services.at(resource);
  ++s.asked;
  if (s.place == PLACE_RUNNING || s.place == PLACE_LOADING) return true;
  if (s.place == PLACE_UNLOADING) return false;
  // The slow-load extra is added only to a load that takes time, so an instant start stays
  // instant.
  if (seconds > 0 && m_slowLoad) seconds += m_slowLoad(at, resource);
  const bool drawn = seconds > 0 && Strikes(m_faults.failedLoad);
  const int64_t failsAfter = m_loadFault ? m_loadFault(at, resource) : 0;
  // An injected load fault replaces the duration. With seconds 10 and failsAfter 4, the load fails
  // at now+4 and the resource goes offline.
  if (failsAfter > 0) seconds = failsAfter;
  s.fails = drawn || failsAfter > 0;
  s.place = seconds > 0 ? PLACE_LOADING : PLACE_RUNNING;
  s.node = node;
  s.until = m_now + seconds;
  return true;
}

// An offline is refused while loading. The takeover's marks are cleared before the no-op check, so
// an offline of an already offline resource still ends them.
bool CSimWorld::StartOffline(const std::string& at, const std::string& resource, int64_t seconds) {
  XService& s = At(at).services.at(resource);
  ++s.asked;
  if (s.place == PLACE_LOADING) return false;
  // Accepted: the daemon's marks of a lost node end with it.
  At(at).takeover->OfflineAccepted(resource.c_str());
  if (s.place == PLACE_OFFLINE || s.place == PLACE_UNLOADING) return true;
  s.place = seconds > 0 ? PLACE_UNLOADING : PLACE_OFFLINE;
  s.until = m_now + seconds;
  return true;
}

// The master flips between nodes 0 and 1; the new incarnation makes pending RecordWhenDone
// callbacks of the old one do nothing.
void CSimWorld::LoseMasterNode(const std::string& cluster, int64_t gap, int64_t takeover) {
  XCluster& c = At(cluster);
  const int lost = c.master;
  c.master = 1 - lost;
  ++c.incarnation;
  // The daemon that stays hears of the lost node and marks what the
  // cluster held: as its status cache and directory record show it, and as
  // the services' events, which every member hears, last told it.
  std::vector<std::string> held;
  for (const auto& s : c.services)
    if (c.record.at(s.first) || c.cache.at(s.first) == cluster || s.second.place != PLACE_OFFLINE)
      held.push_back(s.first);
  c.takeover->NodeLeft(m_now, held);
  for (auto& s : c.services) {
    if (s.second.node != lost || s.second.place == PLACE_OFFLINE) continue;
    // An unload under way ends with the node; anything else is started again on the survivor.
    if (s.second.place == PLACE_UNLOADING) {
      s.second.place = PLACE_OFFLINE;
      continue;
    }
    // With no gap, the survivor loads the resource at once and takes `takeover` seconds.
    if (gap <= 0) {
      s.second.place = PLACE_LOADING;
      s.second.node = c.master;
      s.second.until = m_now + takeover;
      continue;
    }
    // Until the services notice, the resource is nowhere in this cluster;
    // they restart it unless someone changed it meanwhile.
    s.second.place = PLACE_OFFLINE;
    const std::string name = cluster, resource = s.first;
    const int survivor = c.master;
    // The restart is skipped if any change was asked meanwhile; an offline that ended in between
    // is reported as broken.
    const unsigned asked = s.second.asked, offlined = s.second.offlined;
    Later(gap, [this, name, resource, survivor, takeover, asked, offlined] {
      XService& x = At(name).services.at(resource);
      if (x.place != PLACE_OFFLINE || x.asked != asked) return;
      // An offline its caller was told had ended must have reached them.
      if (x.offlined != offlined)
        Broke(resource + " was started again at " + name + " by its services after a lost node, though an offline "
              "of it there had ended since");
      x.place = PLACE_LOADING;
      x.node = survivor;
      x.until = m_now + takeover;
      x.fails = false;
    });
  }
}

// `unwritten` holds whether the last write failed, so a later success clears it.
bool CSimWorld::WriteRecord(const std::string& at, const std::string& resource, bool primary) {
  XCluster& c = At(at);
  c.unwritten[resource] = c.directoryFails;
  if (c.directoryFails) return false;
  c.record[resource] = primary;
  return true;
}

// The write is due at the service's current end time, or now if it is already past. It happens
// only if the daemon is up, its incarnation is unchanged and the place matches: a primary record
// needs running, so a load that ends offline writes nothing.
void CSimWorld::RecordWhenDone(const std::string& at, const std::string& resource, bool primary) {
  const XCluster& c = At(at);
  const int incarnation = c.incarnation;
  Later(std::max<int64_t>(0, c.services.at(resource).until - m_now), [this, at, resource, primary, incarnation] {
    const XCluster& x = At(at);
    if (x.daemon != DAEMON_UP || x.incarnation != incarnation) return;
    const EPlace place = x.services.at(resource).place;
    if (place == (primary ? PLACE_RUNNING : PLACE_OFFLINE)) WriteRecord(at, resource, primary);
  });
}

// Loading and unloading copies count as held, as well as running ones.
std::vector<std::string> CSimWorld::Holders(const std::string& resource) const {
  std::vector<std::string> out;
  for (const XCluster& c : m_clusters)
    if (c.services.at(resource).place != PLACE_OFFLINE) out.push_back(c.name);
  return out;
}

}  // namespace zubsim
