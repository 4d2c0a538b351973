// The simulated group behind the engine's seam to the clusters.
#include "simops.h"

#include "zub/zuberror.h"
#include "zubeng/status.h"
#include "zub/zubnames.h"

namespace zubsim {

void CSimOps::Act(const std::string& cluster) {
  m_actor = cluster;
  m_incarnation = m_world.At(cluster).incarnation;
}

bool CSimOps::Dead() const {
  if (m_actor.empty()) return true;
  const XCluster& c = m_world.At(m_actor);
  return c.daemon == DAEMON_DOWN || c.incarnation != m_incarnation;
}

void CSimOps::WaitWhileFrozen() {
  while (m_world.At(m_actor).daemon == DAEMON_FROZEN || m_world.At(m_actor).daemon == DAEMON_STALLED)
    m_world.Advance(1);
}

std::string CSimOps::Name(const char* cluster) const {
  if (!cluster) return "";
  if (std::string(cluster) == ".") return m_actor;
  for (const std::string& c : m_world.Clusters())
    if (zub::SameName(c.c_str(), cluster)) return c;
  return "";
}

bool CSimOps::CanAsk(const std::string& cluster, bool whole) {
  Yield();
  WaitWhileFrozen();
  m_late = false;
  if (cluster.empty() || Dead()) return false;
  if (HeldPastBound(cluster, whole) && !whole) return false;
  if (Dead()) return false;
  return cluster == m_actor || m_world.Talks(m_actor, cluster);
}

std::vector<std::string> CSimOps::Clusters(const char*) { return m_world.Clusters(); }

void CSimOps::Flags(const std::string& cluster, const std::string& resource, bool* busy, bool* claim) const {
  *busy = *claim = false;
  if (cluster == m_actor) {
    // The acting cluster's are the engine's own.
    g_cxStatus.CheckBusyFlag(resource.c_str(), *busy);
    g_cxStatus.CheckClaim(resource.c_str(), *claim);
    return;
  }
  // A peer's are its master node's daemon's.
  const XCluster& c = m_world.At(cluster);
  const auto node = c.flags.find(c.master);
  if (node == c.flags.end()) return;
  auto it = node->second.find(resource);
  if (it == node->second.end()) return;
  *busy = it->second.first;
  *claim = it->second.second;
}

bool CSimOps::ReadPlaces(const char* cluster, const char* resource, std::vector<ZubMig::XResourcePlace>* places,
                         std::string* why) {
  const std::string name = Name(cluster);
  if (!CanAsk(name)) {
    if (why) *why = Dead() ? "this daemon is gone" : m_late ? "no answer in time" : "cut off";
    return false;
  }
  if (name != m_actor && m_world.Strikes(m_world.Faults().failedRead)) {
    if (why) *why = "no answer in time";
    return false;
  }
  places->clear();
  for (const std::string& r : m_world.Resources()) {
    if (std::string(resource) != "*" && !zub::SameName(r.c_str(), resource)) continue;
    ZubMig::XResourcePlace place;
    place.resource = r;
    switch (m_world.Local(name, r)) {
      case READ_RUNNING: place.place = ZubMig::PLACE_RUNNING; break;
      case READ_CHANGING: place.place = ZubMig::PLACE_CHANGING; break;
      default:
        // Its daemon's marks after a lost node, as the engine reads them.
        place.place = m_world.At(name).takeover->MayRestart(r.c_str(), m_world.Now()) ? ZubMig::PLACE_CHANGING
                                                                                        : ZubMig::PLACE_OFFLINE;
        break;
    }
    // An online or offline its engine queued, or a claim it shows, reads
    // as a change; a claim alone as that claim.
    bool busy = false, claim = false;
    Flags(name, r, &busy, &claim);
    if (busy) {
      place.claimed = claim && place.place == ZubMig::PLACE_OFFLINE;
      place.place = ZubMig::PLACE_CHANGING;
    }
    for (const XOwed& o : m_world.At(name).owed) place.holdsDebt = place.holdsDebt || o.resource == r;
    places->push_back(place);
  }
  return true;
}

bool CSimOps::Reachable(const char* cluster) {
  // A stalled daemon's object manager still takes connections.
  const std::string name = Name(cluster);
  if (Stalled(name)) return !Dead();
  return CanAsk(name);
}

bool CSimOps::HeldLost(const char* cluster) {
  const std::string name = Name(cluster);
  return m_heldLost && !name.empty() && !Dead() && m_heldLost(m_actor, name);
}

uint32_t CSimOps::Offline(const char* cluster, const char* resource) {
  const std::string name = Name(cluster);
  if (!CanAsk(name, true)) return ERR_CIM_CLIENT;
  const bool late = m_late;
  const uint32_t rc = m_peerOffline ? m_peerOffline(name, resource) : ERR_UNKNOWN;
  // The peer acted once its daemon went on; the caller had stopped waiting.
  if (late) return ERR_CIM_CLIENT;
  // The peer acted; its answer was lost on the way back.
  if (name != m_actor && m_world.Strikes(m_world.Faults().lostReply)) return ERR_CIM_CLIENT;
  return rc;
}

uint32_t CSimOps::Online(const char* cluster, const char* resource, const char*) {
  const std::string name = Name(cluster);
  if (!CanAsk(name, true)) return ERR_CIM_CLIENT;
  const bool late = m_late;
  const uint32_t rc = m_peerOnline ? m_peerOnline(name, resource) : ERR_UNKNOWN;
  if (late) return ERR_CIM_CLIENT;
  if (name != m_actor && m_world.Strikes(m_world.Faults().lostReply)) return ERR_CIM_CLIENT;
  return rc;
}

uint32_t CSimOps::HandToMaster(const char* cluster, const char* resource, const char*) {
  const std::string name = Name(cluster);
  if (!CanAsk(name)) return ERR_CIM_CLIENT;
  const uint32_t rc = m_handed ? m_handed(name, resource) : ERR_UNKNOWN;
  // The master acted; its answer was lost on the way back to the node that handed it.
  if (m_world.Strikes(m_world.Faults().lostReply)) return ERR_CIM_CLIENT;
  return rc;
}

void CSimOps::Cleanup(const char*, const char*) {}

uint32_t CSimOps::Record(const char* cluster, const char* resource, ZubMig::EPlace place) {
  const std::string name = Name(cluster);
  if (name != m_actor || Dead()) return ERR_SUCCESS;  // a peer records its own
  if (place != ZubMig::PLACE_RUNNING && place != ZubMig::PLACE_OFFLINE) return ERR_SUCCESS;
  XCluster& c = m_world.At(name);
  if (place == ZubMig::PLACE_RUNNING) c.cache[resource] = name;
  else if (c.cache[resource] == name) c.cache[resource] = "";
  return m_world.WriteRecord(name, resource, place == ZubMig::PLACE_RUNNING) ? ERR_SUCCESS : ERR_UNKNOWN;
}

}  // namespace zubsim
