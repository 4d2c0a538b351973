// A peer's daemon that stands still behind its live object manager: the
// calls that reach it wait there until it goes on.
#include "migration/liveplace.h"
#include "simops.h"
#include "zubeng/settings.h"

namespace zubsim {

bool CSimOps::Stalled(const std::string& cluster) const {
  if (cluster.empty() || cluster == m_actor) return false;
  return m_world.At(cluster).daemon == DAEMON_STALLED && m_world.Reaches(m_actor, cluster) &&
         m_world.Reaches(cluster, m_actor);
}

bool CSimOps::HeldPastBound(const std::string& cluster, bool whole) {
  // A read is given up at the engine's bound for one; an online or offline
  // at the object manager's answer time-out, its peer acting whenever it goes on.
  const int64_t bound = whole ? g_cxSettings.GetSecondsSetting("ipcResponseTimeout", 45)
                              : ZubMig::CLivePlace::AskBoundSeconds();
  int64_t waited = 0;
  while (Stalled(cluster) && !Dead() && (whole || waited < bound)) {
    if (m_sleep) m_sleep();
    else m_world.Advance(1);
    ++waited;
  }
  m_late = waited > bound || (waited >= bound && Stalled(cluster));
  return m_late;
}

}  // namespace zubsim
