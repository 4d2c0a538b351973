// The failover's promise and the owed offlines' records, judged from the
// services, the links and the directories.
#include "simfover.h"

#include <algorithm>

#include "migration/owedstore.h"

namespace zubsim {

namespace {

// The group's failover rule: a peer none of the others could talk to for this long is lost.
constexpr int64_t kLostSeconds = 300;
// A failover round that found the cluster lost moved its resources; the
// next ones try again those that did not land (each try may be refused
// for a cause of its own: a check past its bound on slow calls).
constexpr int kRoundsToLand = 6;
// How long a migration asked may go on writing debts (its online's
// time-out, its fallback's, the looks that finish it).
constexpr int64_t kMigrationSeconds = 1800;
// The failover's period between rounds.
constexpr int64_t kRoundSeconds = 60;
// How many sequences in a hundred have a site go dark (each is dear: the
// rest of the sequence plays with the site cut off).
constexpr unsigned kSiteLostPercent = 5;

}  // namespace

CSimFover::CSimFover(CSimWorld& world, uint64_t seed)
    : m_world(world), m_random(seed ^ 0x6f7665725f66ull), m_byHand(world, seed) {
  // In half the sequences the first online of each resource an
  // administrator asks fails its load (its storage not there yet, a script
  // that fails). Now and then a site goes dark; the first online of each
  // resource its failover moves then fails at the destination too, so that
  // only the failover's next tries bring it up.
  m_firstFails = m_random.Chance(20);
  m_siteLost = m_random.Below(100) < kSiteLostPercent;
  for (const std::string& c : m_world.Clusters()) {
    XCluster& x = m_world.At(c);
    XWatched w;
    w.name = c;
    w.cluster = &x;
    w.owed = &x.directory[ZubMig::kOwedAttribute];
    for (const std::string& r : m_world.Resources()) w.spots.push_back({r, &x.services.at(r)});
    m_watched.push_back(std::move(w));
  }
  m_world.SetLoadFault([this](const std::string& at, const std::string& r) { return LoadFault(at, r); });
  m_world.Later(1, [this] { Watch(); });
}

int64_t CSimFover::LoadFault(const std::string&, const std::string& resource) {
  if (!(m_inRounds && m_struck.insert(resource).second) &&
      !(m_firstFails && m_inOnline && m_struckOnline.insert(resource).second))
    return 0;
  return 2 + m_random.Below(10);
}

void CSimFover::Online(bool running) { m_inOnline = running; }

void CSimFover::Watch() {
  // Looked at every second: only numbers are compared, the debts' texts
  // only when a directory's list changed.
  const int64_t now = m_world.Now();
  for (XWatched& w : m_watched) {
    const XCluster& x = *w.cluster;
    const auto e0 = x.daemonEnds.find(0), e1 = x.daemonEnds.find(1);
    const std::array<int, 4> life{x.master, x.incarnation, e0 == x.daemonEnds.end() ? 0 : e0->second,
                                  e1 == x.daemonEnds.end() ? 0 : e1->second};
    if (life != w.life) {
      w.life = life;
      w.lifeSince = now;
    }
    if (x.directoryFails) w.directoryFailed = now;
    for (XSpot& spot : w.spots) {
      const EPlace place = spot.service->place;
      if (place == PLACE_RUNNING) spot.ran = now;
      // A load that ended offline.
      if (spot.loading && place == PLACE_OFFLINE) spot.failed = now;
      spot.loading = place == PLACE_LOADING;
    }
    if (*w.owed == w.owedSeen) continue;
    w.owedSeen = *w.owed;
    for (auto it = w.seen.begin(); it != w.seen.end();)
      it = std::find(w.owedSeen.begin(), w.owedSeen.end(), it->first) != w.owedSeen.end() ? std::next(it)
                                                                                         : w.seen.erase(it);
    for (const std::string& v : w.owedSeen) w.seen.emplace(v, now);
  }
  m_world.Later(1, [this] { Watch(); });
}

bool CSimFover::HeldLost(const std::string& lost) const {
  for (const std::string& y : m_world.Clusters()) {
    if (y == lost) continue;
    // Cut both ways: no table of its own reaches the others to judge them.
    if (m_world.At(y).daemon != DAEMON_UP || m_world.DownFor(y, lost) < kLostSeconds || m_world.Reaches(y, lost) ||
        m_world.Reaches(lost, y))
      return false;
    for (const std::string& z : m_world.Clusters())
      if (z != lost && z != y && !m_world.Talks(y, z)) return false;
  }
  return true;
}

std::string CSimFover::Memory(const std::string& lost) const {
  std::string out;
  for (const XWatched& w : m_watched)
    if (w.name != lost)
      for (int n : w.life) out += std::to_string(n) + ",";
  return out;
}

void CSimFover::Failover(const std::function<void()>& round,
                         const std::function<void(const std::string&, const std::string&)>& online) {
  auto once = [&] {
    Rounds(true);
    round();
    Rounds(false);
  };
  // Only the rounds of a site gone dark are counted: elsewhere the
  // simulation's rounds are too far apart for the failover's marks.
  m_lost.clear();
  m_excused = 0;
  if (!m_siteLost) {
    Migrating("", "*");
    round();
    return;
  }
  m_siteLost = false;
  // The group was whole, and its last round before the site went dark saw it so.
  for (const std::string& a : m_world.Clusters())
    for (const std::string& b : m_world.Clusters()) m_world.SetLink(a, b, true);
  Migrating("", "*");
  round();
  // The site of a cluster that runs a resource.
  const std::string& r = m_world.Resources()[m_random.Below(m_world.Resources().size())];
  const std::vector<std::string> holders = m_world.Holders(r);
  const std::string lost = holders.empty() ? m_world.Clusters()[m_random.Below(3)] : holders.front();
  for (const std::string& c : m_world.Clusters()) {
    if (c == lost) continue;
    m_world.SetLink(lost, c, false);
    m_world.SetLink(c, lost, false);
  }
  // The failover's master: the first by name of the two that still talk.
  for (const std::string& c : m_world.Clusters())
    if (c != lost) {
      m_master = c;
      break;
    }
  const int64_t ruleAt = m_world.Now() + kLostSeconds + 1 + m_random.Below(60);
  m_byHand.SiteDark(lost, ruleAt, online);
  m_world.Advance(std::max<int64_t>(0, ruleAt - m_world.Now()));
  once();
  // A round that heard a peer too late is not counted: another is run for it.
  for (int i = 1; i < kRoundsToLand + std::min(m_excused, kRoundsToLand) && Stranded(lost); ++i) {
    m_world.Advance(kRoundSeconds);
    once();
  }
}

bool CSimFover::Stranded(const std::string& lost) const {
  for (const std::string& r : m_world.Resources()) {
    const std::vector<std::string> holders = m_world.Holders(r);
    if (holders.size() == 1 && holders[0] == lost) return true;
  }
  return false;
}

void CSimFover::Migrating(const std::string& at, const std::string& resource) {
  for (XWatched& w : m_watched)
    for (XSpot& spot : w.spots)
      if ((at.empty() || at == w.name) && (resource == "*" || resource == spot.resource)) spot.migrated = m_world.Now();
}

void CSimFover::Rounds(bool running) {
  m_inRounds = running;
  // The failover's migrations are asked at its master.
  if (running) Migrating(m_master, "*");
  if (!running) {
    m_roundsRan = true;
    // A round in which a peer answered its master only after the master
    // gave up could not decide on the group's word: it is not counted.
    if (m_world.LateAnswers(m_master) != m_lateBefore) {
      ++m_excused;
      for (auto& e : m_lost) e.second.rounds = std::max(0, e.second.rounds - 1);
    }
    return;
  }
  m_lateBefore = m_world.LateAnswers(m_master);
  // Each resource that runs only at a cluster the group holds lost counts
  // the rounds that found it so; a daemon or master that changed on the
  // other side took the failover's memory along, and counting starts again.
  for (const std::string& r : m_world.Resources()) {
    const std::vector<std::string> holders = m_world.Holders(r);
    // The others last saw it there: a failover can know where it runs only by its last read.
    bool seen = holders.size() == 1;
    for (const std::string& c : m_world.Clusters())
      seen = seen && (c == holders[0] || m_world.At(c).cache.at(r) == holders[0]);
    if (!seen || !HeldLost(holders[0])) {
      m_lost.erase(r);
      continue;
    }
    XLost& l = m_lost[r];
    const std::string memory = Memory(holders[0]);
    if (l.at != holders[0] || l.memory != memory) l = {holders[0], memory, 0};
    ++l.rounds;
  }
}

std::string CSimFover::StaleDebt() const {
  for (const XWatched& w : m_watched) {
    const XCluster& x = *w.cluster;
    if (x.daemon != DAEMON_UP || x.directoryFails) continue;
    for (const std::string& v : *w.owed) {
      const size_t a = v.find('\t'), b = a == std::string::npos ? a : v.find('\t', a + 1);
      if (b == std::string::npos || v.compare(b + 1, std::string::npos, w.name) != 0) continue;
      const XSpot* spot = nullptr;
      for (const XSpot& s : w.spots)
        if (v.compare(0, a, s.resource) == 0) spot = &s;
      const auto seen = w.seen.find(v);
      if (!spot || seen == w.seen.end() || spot->service->place != PLACE_OFFLINE) continue;
      const int64_t since = seen->second;
      // Only a debt whose copy was asked of the services there and failed
      // to load: an online whose answer was lost may have started out of
      // sight, and its debt waits for the heal. Not one whose copy ran as
      // it was written or started after; nor where the daemon that would
      // have taken it back ended, or where the debt waited in a node's
      // local record while the directory failed.
      if (spot->failed < since) continue;
      // A migration's online that failed keeps its debt for the heal to
      // decide (its destination may yet start it): only debts where no
      // migration of the resource was asked in the time one may run.
      if (spot->migrated >= 0 && spot->migrated + kMigrationSeconds >= since) continue;
      if (spot->ran >= since - 1 || w.lifeSince >= since - 1) continue;
      if (w.directoryFailed >= 0 && w.directoryFailed >= spot->ran) continue;
      return w.name + "'s directory holds the offline of " + spot->resource + " owed by " +
             v.substr(a + 1, b - a - 1) + " for a copy at " + w.name + " whose load failed there (t=" +
             std::to_string(spot->failed) + ") after the debt was written (t=" + std::to_string(since) + ")";
    }
  }
  return "";
}

std::string CSimFover::Check() {
  std::string broken = StaleDebt();
  if (!broken.empty() || !m_roundsRan) return broken;
  m_roundsRan = false;
  for (const auto& e : m_lost) {
    const std::vector<std::string> holders = m_world.Holders(e.first);
    if (e.second.rounds >= kRoundsToLand && holders.size() == 1 && holders[0] == e.second.at)
      return e.first + " runs only at " + e.second.at + ", which the group has held lost through " +
             std::to_string(e.second.rounds) + " failover rounds: the failover did not bring it up elsewhere";
  }
  return "";
}

}  // namespace zubsim
