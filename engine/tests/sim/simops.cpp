// The simulated group behind the engine's seam to the clusters.
#include "simops.h"

#include "zub/zuberror.h"
#include "zubeng/status.h"
#include "zub/zubnames.h"

namespace zubsim {

// Keeps the actor's daemon incarnation, so that Dead can tell a daemon that restarted since then
// from the one the engine took up.
void CSimOps::Act(const std::string& cluster) {
  m_actor = cluster;
  m_incarnation = m_world.At(cluster).incarnation;
}

bool CSimOps::Dead() const {
  if (m_actor.empty()) return true;
  const XCluster& c = m_world.At(m_actor);
  return c.daemon == DAEMON_DOWN || c.incarnation != m_incarnation;
}

// Frozen and stalled daemons both pass the clock one second at a time until the world moves them
// on; an actor must already be set.
void CSimOps::WaitWhileFrozen() {
  while (m_world.At(m_actor).daemon == DAEMON_FROZEN || m_world.At(m_actor).daemon == DAEMON_STALLED)
    m_world.Advance(1);
}

// Any other name is matched against the world's clusters with zub::SameName, and the world's own
// spelling comes back.
std::string CSimOps::Name(const char* cluster) const {
  if (!cluster) return "";
  if (std::string(cluster) == ".") return m_actor;
  for (const std::string& c : m_world.Clusters())
    if (zub::SameName(c.c_str(), cluster)) return c;
  return "";
}

// Other work runs first and frozen time passes before deadness is checked, since the daemon may
// end meanwhile; m_late is reset so that callers read it for this call alone.
bool CSimOps::CanAsk(const std::string& cluster, bool whole) {
  Yield();
  WaitWhileFrozen();
  m_late = false;
  if (cluster.empty() || Dead()) return false;
  if (HeldPastBound(cluster, whole) && !whole) return false;
  // Checked again because a held call lets the clock run.
  if (Dead()) return false;
  return cluster == m_actor || m_world.Talks(m_actor, cluster);
}

std::vector<std::string> CSimOps::Clusters(const char*) { return m_world.Clusters(); }

bool CSimOps::ReadPlaces(const char* cluster, const char* resource, std::vector<ZubMig::XResourcePlace>* places,
                         std::string* why) {
  const std::string name = Name(cluster);
  const bool answered = [&] {
    if (!CanAsk(name)) {
      // Deadness is reported ahead of lateness, and anything else counts as a cut link.
      if (why) *why = Dead() ? "this daemon is gone" : m_late ? "no answer in time" : "cut off";
      return false;
    }
    // The actor reads itself without the link, so only a peer's read can fail from this fault.
    if (name != m_actor && m_world.Strikes(m_world.Faults().failedRead)) {
      if (why) *why = "no answer in time";
      return false;
    }
    return m_read && m_read(name, resource, places, why);
  }();
  if (!answered && m_unanswered && !name.empty()) m_unanswered(name, resource);
  return answered;
}

bool CSimOps::Reachable(const char* cluster) {
  const std::string name = Name(cluster);
  // A daemon that stands still or hangs leaves its object manager taking connections.
  if (Stalled(name)) return !Dead();
  if (CanAsk(name)) return true;
  // A frozen peer is reachable only when the links reach both ways.
  return !name.empty() && !Dead() && m_world.At(name).daemon == DAEMON_FROZEN && m_world.Reaches(m_actor, name) &&
         m_world.Reaches(name, m_actor);
}

bool CSimOps::HeldLost(const char* cluster) {
  const std::string name = Name(cluster);
  return m_heldLost && !name.empty() && !Dead() && m_heldLost(m_actor, name);
}

uint32_t CSimOps::Offline(const char* cluster, const char* resource) {
  const std::string name = Name(cluster);
  if (!CanAsk(name, true)) return ERR_CIM_CLIENT;
  // The lateness is taken before the peer acts, so this call's own bound decides the answer.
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
  // This is a read-style ask, so a call that is held past its bound is given up.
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
  // Only running and offline are recorded; any other place succeeds without a write.
  if (place != ZubMig::PLACE_RUNNING && place != ZubMig::PLACE_OFFLINE) return ERR_SUCCESS;
  XCluster& c = m_world.At(name);
  // When the resource goes offline, the cache is cleared only if it still names this cluster, so
  // an entry that points elsewhere stays.
  if (place == ZubMig::PLACE_RUNNING) c.cache[resource] = name;
  else if (c.cache[resource] == name) c.cache[resource] = "";
  return m_world.WriteRecord(name, resource, place == ZubMig::PLACE_RUNNING) ? ERR_SUCCESS : ERR_UNKNOWN;
}

}  // namespace zubsim
