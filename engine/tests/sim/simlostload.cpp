// Nodes lost under a migration's load, with a daemon that started anew.
#include "simlostload.h"

#include <string.h>

namespace zubsim {

namespace {

// How many sequences in a hundred have such losses, and how many of the
// onlines peers ask they meet.
constexpr unsigned kSequencePercent = 10;
constexpr unsigned kOnlinePercent = 30;
// The services notice the lost node within the takeover time
// (cluster/takeover.h); the daemon that stays is back before they do.
constexpr unsigned kLeastGap = 16;
constexpr unsigned kSpreadGap = 15;
constexpr unsigned kLeastRestart = 2;
constexpr unsigned kSpreadRestart = 5;

}  // namespace

CSimLostLoad::CSimLostLoad(CSimWorld& world, uint64_t seed) : m_world(world), m_random(seed ^ 0x6c6f73746c6f6164ull) {
  m_percent = m_random.Chance(kSequencePercent) ? kOnlinePercent : 0;
}

void CSimLostLoad::Heard(const char* line) {
  if (!m_percent) return;
  // "Migrating resource 'R' from 'S' to 'D':  Status 0", as the entry accepts it.
  static const char kAccepted[] = "Resource(647.r862): Migrating resource '";
  if (strncmp(line, kAccepted, sizeof kAccepted - 1) == 0) {
    const char* name = line + sizeof kAccepted - 1;
    const char* from = strstr(name, "' from '");
    // An empty source: the quote that closes it follows at once.
    m_sourced = from && from[8] != '\'' ? std::string(name, from) : "";
    return;
  }
  // A source out of reach during its offline: the migration goes on without one.
  if (strncmp(line, "MigrateWork(178.r862): ", 23) == 0) m_sourced.clear();
  static const char kPrefix[] = "MigrateWork(174.r862): Bringing resource ";
  if (strncmp(line, kPrefix, sizeof kPrefix - 1) != 0) return;
  const char* resource = line + sizeof kPrefix - 1;
  const char* mid = strstr(resource, " online at cluster ");
  if (!mid) return;
  const char* destination = mid + strlen(" online at cluster ");
  const char* end = strchr(destination, ' ');
  if (!end) return;
  if (m_sourced != std::string(resource, mid)) return;
  m_resource.assign(resource, mid);
  m_destination.assign(destination, end);
}

void CSimLostLoad::Asked(const std::string& cluster, const std::string& resource, bool peer) {
  const bool announced = cluster == m_destination && resource == m_resource;
  m_resource.clear();
  m_destination.clear();
  if (!announced || !peer || !m_random.Chance(m_percent)) return;
  const int64_t after = 1 + m_random.Below(8);
  const int64_t gap = kLeastGap + m_random.Below(kSpreadGap);
  const int64_t takeover = 5 + m_random.Below(40);
  const int64_t restart = kLeastRestart + m_random.Below(kSpreadRestart);
  const int incarnation = m_world.At(cluster).incarnation;
  m_world.Later(after, [this, cluster, resource, gap, takeover, restart, incarnation] {
    // Only while that daemon's online loads there.
    const XCluster& c = m_world.At(cluster);
    if (c.incarnation != incarnation || c.daemon != DAEMON_UP || c.services.at(resource).place != PLACE_LOADING)
      return;
    m_world.LoseNode(cluster, gap, takeover, restart);
  });
}

}  // namespace zubsim
