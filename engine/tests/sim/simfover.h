// What the group owes after a failover and after a copy that did not start,
// as the outside sees it: a cluster the group holds lost has its resources
// brought up on the other side within the failover's next rounds, even when
// the first online there failed; and an owed offline in a cluster's
// directory stands for a copy that started there.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <vector>
#include <string>

#include "simbyhand.h"
#include "simsteps.h"
#include "simworld.h"

namespace zubsim {

class CSimFover {
 public:
  CSimFover(CSimWorld& world, uint64_t seed);

  // A failover step: `round` runs one round at every cluster whose daemon
  // runs. Now and then a cluster's site has gone dark first (every link to
  // and from it cut), long enough for the group's rule, and the rounds go on
  // at their period while it stays dark.
  // `online` is an administrator's online of a resource at a cluster.
  void Failover(const std::function<void()>& round,
                const std::function<void(const std::string& at, const std::string& resource)>& online);
  // A migration of the resource ("*": of each) is asked at `at` ("": at any cluster).
  void Migrating(const std::string& at, const std::string& resource);
  // An administrator's online runs (`running`) or has ended.
  void Online(bool running);
  // What broke after a step settled ("" when nothing).
  std::string Check();

 private:
  // The failover rounds of a step begin (`running`) or have ended.
  void Rounds(bool running);
  // Once a second: where the services run each resource, and when each
  // owed offline first showed in its cluster's directory.
  void Watch();
  // The seconds after which the load now asked at `at` fails (0: it does not).
  int64_t LoadFault(const std::string& at, const std::string& resource);
  // The clusters other than `lost`, when they answer and talk to each other
  // and have not talked to `lost` for the failover rule's time.
  bool HeldLost(const std::string& lost) const;
  // What would take the failover's memory along: the other clusters'
  // masters, their daemons' ends.
  std::string Memory(const std::string& lost) const;
  std::string StaleDebt() const;
  // A resource runs only at `lost`.
  bool Stranded(const std::string& lost) const;

  CSimWorld& m_world;
  CSimRandom m_random;  // its own stream: the sequence's steps and faults stay as drawn
  CSimByHand m_byHand;  // an operator at a surviving site while a site is dark
  bool m_firstFails = false;
  bool m_siteLost = false;  // a site goes dark before the sequence's first failover step
  bool m_inRounds = false;
  bool m_inOnline = false;
  bool m_roundsRan = false;
  std::set<std::string> m_struck;        // resources whose first failover online failed
  std::set<std::string> m_struckOnline;  // resources whose first administrator's online failed
  struct XLost {
    std::string at, memory;
    int rounds = 0;
  };
  std::map<std::string, XLost> m_lost;  // by resource: it runs only at a cluster the group holds lost
  std::string m_master;                 // the failover's master while a site is dark
  unsigned m_lateBefore = 0;            // its late answers before the round
  int m_excused = 0;                    // rounds of this failover not counted for them
  // One resource at one cluster, as the watch saw it (seconds; -1: never).
  struct XSpot {
    std::string resource;
    const XService* service = nullptr;
    int64_t ran = -1;        // the last second it ran
    bool loading = false;    // loading at the last look
    int64_t failed = -1;     // the last second a load of it ended offline
    int64_t migrated = -1;   // the last time a migration of it was asked there
  };
  // One cluster as the watch saw it.
  struct XWatched {
    std::string name;
    const XCluster* cluster = nullptr;
    const std::vector<std::string>* owed = nullptr;  // its directory's owed offlines
    std::array<int, 4> life{-1, -1, -1, -1};  // its master, incarnation and daemons' ends
    int64_t lifeSince = 0;      // when that last changed
    int64_t directoryFailed = -1;  // the last second its directory failed
    std::vector<XSpot> spots;      // by resource
    std::vector<std::string> owedSeen;       // the owed offlines at the last look
    std::map<std::string, int64_t> seen;     // each of them: since when in the directory
  };
  std::vector<XWatched> m_watched;  // by cluster
};

}  // namespace zubsim
