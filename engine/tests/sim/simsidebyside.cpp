// The peer's online that meets an online's read of it: run whole where the
// read reaches the peer, answered from the peer as its claim stood.
#include "simsidebyside.h"

#include <string.h>
#include <strings.h>

#include "migration/liveplace.h"
#include "simengine.h"
#include "zubeng/workqueue.h"

namespace zubsim {

namespace {
// How often an online's read of a later peer meets that peer's own online.
constexpr unsigned kSidePercent = 35;
// How often of those the read answered just before the peer's claim.
constexpr unsigned kCrossingPercent = 50;
// The most seconds the peer's services take to load it then.
constexpr unsigned kMostCrossingSeconds = 3;
}  // namespace

bool CSimSideBySide::Crossing() { return m_crossing.Chance(kCrossingPercent); }

int64_t CSimSideBySide::CrossingSeconds() { return m_crossing.Below(kMostCrossingSeconds + 1); }

bool CSimSideBySide::Draw(const std::string& asker, const std::string& at) {
  if (strcasecmp(asker.c_str(), at.c_str()) >= 0) return false;
  return m_random.Chance(kSidePercent);
}

bool CEngineGroup::SideBySide(const std::string& cluster, const char* resource,
                              std::vector<ZubMig::XResourcePlace>* places, std::string* why, bool* answered) {
  // Only an online's check in its entry, reading one resource of a peer,
  // once per entry, and not inside a race or another side-by-side.
  if (m_side.active || m_racing || m_entry != m_acting || m_entrySided || strcmp(resource, "*") == 0 ||
      cluster == m_acting || CSimTurns::OnWorker() || g_cxWorkQueue.PriorityItems() != 0)
    return false;
  // Only the check's first reads: the peer's claim meets it with its whole
  // bound ahead, as claims made together do.
  if (m_world.Now() - m_entryAt > 1) return false;
  // A resource that runs somewhere is refused by both anyway. Only in a
  // group where every daemon answers at once, so that the peer's online
  // waits on nobody while the first check stands still.
  if (!m_world.Holders(resource).empty()) return false;
  for (const std::string& a : m_world.Clusters()) {
    if (m_world.At(a).unreadableUntil > m_world.Now()) return false;
    for (const std::string& b : m_world.Clusters())
      if (!m_world.Talks(a, b)) return false;
  }
  if (!m_sides.Draw(m_acting, cluster)) return false;
  m_entrySided = true;
  m_side = XSideBySide();
  m_side.active = true;
  m_side.asker = m_acting;
  m_side.at = cluster;
  m_side.resource = resource;
  m_side.askedAt = m_world.Now();
  // Crossing: the peer answers as it stands before its claim, from its
  // master node, whose daemon the peers read.
  const int64_t change = m_world.ChangeSeconds();
  if (m_sides.Crossing()) {
    m_world.SetChangeSeconds(m_sides.CrossingSeconds());
    m_side.served = true;
    Play(cluster, true, [&] { m_side.answered = m_peers.Serve(resource, &m_side.places, &m_side.why); });
  }
  const CSimOps::XActing caller = m_ops.Acting();
  const std::string acting = m_acting;
  const bool atMaster = m_atMaster;
  const int callerNodeEnds = m_nodeEnds;
  const std::string entry = m_entry;
  const bool entrySided = m_entrySided;
  Leave();
  // The peer's online meets no fault of its own, nor does the way back to
  // the first check: what it does takes no time the first check would not
  // have had beside it.
  const bool quiet = m_world.Quiet(true);
  OtherOnline(cluster, resource);
  m_world.SetChangeSeconds(change);
  Become(acting, atMaster);
  m_world.Quiet(quiet);
  m_nodeEnds = callerNodeEnds;
  m_ops.Resume(caller);
  m_entry = entry;
  m_entrySided = entrySided;
  const XSideBySide side = m_side;
  m_side = XSideBySide();
  // The peer's online asked nothing of the group before it ended: the read
  // finds it as it is now.
  if (!side.served) return false;
  if (m_world.Now() - side.askedAt > static_cast<int64_t>(ZubMig::CLivePlace::AskBoundSeconds()) ||
      !m_world.Talks(acting, cluster) || m_ops.Dead()) {
    *why = "no answer in time";
    *answered = false;
    return true;
  }
  *places = side.places;
  *why = side.why;
  *answered = side.answered;
  return true;
}

void CEngineGroup::ServeSideBySide() {
  // The peer's online makes its first call into the group: its claim stands
  // now, and so the read that reached it is answered.
  if (!m_side.active || m_side.served || m_acting != m_side.at || m_entry != m_side.at) return;
  m_side.served = true;
  m_side.answered = m_peers.Serve(m_side.resource.c_str(), &m_side.places, &m_side.why);
}

}  // namespace zubsim
