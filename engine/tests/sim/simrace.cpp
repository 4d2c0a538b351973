// Another cluster's online of the same resource while an online's work item
// waits: the engine's memory of the cluster that waits is put aside, as
// another daemon would not share it, and taken up again after.
#include "simrace.h"

#include <algorithm>

#include "migration/onlinecheck.h"
#include "migration/owedoffline.h"
#include "resources/resourcewatch.h"
#include "simengine.h"
#include "zub/zubnames.h"
#include "zubeng/workqueue.h"

namespace zubsim {

namespace {
// How often an online meets another one, and how far into its work item at most.
constexpr unsigned kRacePercent = 25;
constexpr unsigned kMostAfter = 8;
// How often the first daemon stands still, and for how long at least: the
// failover rule's five minutes down, and a little more.
constexpr unsigned kFrozenPercent = 30;
constexpr int64_t kFrozenLead = 305;
// How often the first cluster's services are busy with its start, and for
// how long at most their queries then time out.
constexpr unsigned kBusyPercent = 40;
constexpr unsigned kMostBusy = 10;
}  // namespace

XRace CSimRace::Draw(const std::string& cluster, const std::string& resource,
                     const std::vector<std::string>& clusters) {
  XRace race;
  if (!m_random.Chance(kRacePercent)) return race;
  race.cluster = cluster;
  race.resource = resource;
  do race.at = clusters[m_random.Below(clusters.size())]; while (race.at == cluster);
  race.after = 1 + m_random.Below(kMostAfter);
  if (m_random.Chance(kFrozenPercent)) {
    race.lead = kFrozenLead + m_random.Below(30);
    race.frozen = race.lead + 5 + m_random.Below(60);
  }
  if (m_busy.Chance(kBusyPercent)) race.busy = 1 + m_busy.Below(kMostBusy);
  return race;
}

unsigned CEngineGroup::RaceAsked(const std::string& cluster, const std::string& resource) const {
  for (const auto& s : m_world.At(cluster).services)
    if (zub::SameName(s.first.c_str(), resource.c_str())) return s.second.asked;
  return 0;
}

void CEngineGroup::RaceSecond() {
  // Only the thread that drives, between two seconds while every work item
  // sleeps, and one race at a time.
  if (m_racing || m_race.when < 0 || m_world.Now() < m_race.when || CSimTurns::OnWorker()) return;
  const XRace race = m_race;
  m_race = XRace();
  if (g_cxWorkQueue.PriorityItems() == 0 || m_acting != race.cluster || m_ops.Dead()) return;
  if (m_world.At(race.at).daemon != DAEMON_UP || m_world.At(race.cluster).daemon != DAEMON_UP) return;
  m_racing = true;
  const CSimOps::XActing caller = m_ops.Acting();
  const std::string acting = m_acting;
  const bool atMaster = m_atMaster;
  const int callerNodeEnds = m_nodeEnds;
  // What the waiting daemon holds in memory stays its own (its permits
  // taken before Leave keeps them for the node).
  ZubMig::XPermitMemory permits = ZubMig::TakePermitMemory();
  Leave();
  const std::shared_ptr<ZubMig::XOwedMemory> debts = ZubMig::TakeOwedMemory();
  CResourceWatch watch;
  g_cxResourceWatch.Swap(watch);
  m_turns.Park();
  // The first daemon stands still while its online waits for its start,
  // until the group holds it lost; the other online comes then.
  XCluster& first = m_world.At(race.cluster);
  if (race.frozen > 0 && RaceAsked(race.cluster, race.resource) == race.asked) {
    first.daemon = m_world.Strikes(m_world.Faults().stalled) ? DAEMON_STALLED : DAEMON_FROZEN;
    first.daemonSince = m_world.Now();
    first.daemonUntil = m_world.Now() + race.frozen;
    m_world.Advance(race.lead);
  } else if (race.busy > 0 && RaceAsked(race.cluster, race.resource) != race.asked) {
    // Its services, busy with the start its online asked of them, answer no query for a while.
    first.unreadableUntil = std::max(first.unreadableUntil, m_world.Now() + race.busy);
  }
  if (m_world.At(race.at).daemon == DAEMON_UP) OtherOnline(race.at, race.resource);
  m_turns.Unpark();
  g_cxResourceWatch.Swap(watch);
  TakeUp(acting, atMaster);
  ZubMig::PutOwedMemory(debts);
  ZubMig::PutPermitMemory(std::move(permits));
  m_services.Hear();
  m_nodeEnds = callerNodeEnds;
  m_ops.Resume(caller);
  m_racing = false;
}

}  // namespace zubsim
