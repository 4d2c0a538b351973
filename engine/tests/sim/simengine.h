// The engine as the group: one engine in this process plays the master node
// of whichever cluster acts, reading and acting on the others through the
// simulated seam, on the simulation's clock. What a cluster's engine keeps
// between steps (its owed offlines, failover's marks) is handed over when
// the acting cluster changes.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "simcaller.h"
#include "simclaimants.h"
#include "simfailover.h"
#include "simbeside.h"
#include "simfresh.h"
#include "simlostload.h"
#include "simdirectory.h"
#include "simgroup.h"
#include "simops.h"
#include "simownstart.h"
#include "simpeers.h"
#include "simrace.h"
#include "simretry.h"
#include "simservices.h"
#include "simsidebyside.h"
#include "simrefusal.h"
#include "simreportloss.h"
#include "simstatus.h"
#include "simtold.h"
#include "simturns.h"
#include "simwatchdog.h"
#include "migration/onlinecheck.h"
#include "migration/owedstore.h"
#include "migration/underway.h"
#include "simworld.h"
#include "zubeng/status.h"

namespace zubsim {

// The owed offlines' store: the acting cluster's directory object (the
// simulated one, through the engine's own lists), and each node's local
// record in memory, so that no step waits on a synced file.
class CSimOwedStore : public ZubMig::IOwedStore {
 public:
  CSimOwedStore(CSimWorld& world, CSimOps& ops) : m_world(world), m_ops(ops) {}
  // The engine's own directory form, against the simulated directory object.
  bool ReadStored(std::vector<ZubMig::XDebt>* debts) override { return ZubMig::DirectoryOwedStore().ReadStored(debts); }
  bool AddStored(const ZubMig::XDebt& debt) override { return ZubMig::DirectoryOwedStore().AddStored(debt); }
  bool RemoveStored(const ZubMig::XDebt& debt) override { return ZubMig::DirectoryOwedStore().RemoveStored(debt); }
  bool WritePending(const std::vector<ZubMig::XDebt>& debts) override;
  std::vector<ZubMig::XDebt> ReadPending() override;
  void PlayNode(int node) { m_node = node; }
  int Node() const { return m_node; }
  // The acting cluster's other node: what its local record keeps, taken
  // out as that node's daemon writes it to the directory.
  std::vector<ZubMig::XDebt> TakeOtherNodesPending();
  void GiveBackOtherNodesPending(const std::vector<ZubMig::XDebt>& debts);
  bool HoldsPending(const std::string& cluster, int node) const {
    auto it = m_pending.find({cluster, node});
    return it != m_pending.end() && !it->second.empty();
  }

 private:
  CSimWorld& m_world;
  CSimOps& m_ops;
  int m_node = 0;
  std::map<std::pair<std::string, int>, std::vector<ZubMig::XDebt>> m_pending;  // by cluster and node
};

// The acting cluster's list of migrations under way, in its simulated
// directory object, through the engine's own lists. Both nodes are
// members; `node` says which one the engine plays.
class CSimUnderWayStore : public ZubMig::IUnderWayStore {
 public:
  CSimUnderWayStore(CSimWorld& world, CSimOps& ops) : m_world(world), m_ops(ops) {}
  bool Read(std::vector<ZubMig::XUnderWay>* list) override;
  bool Add(const ZubMig::XUnderWay& m) override;
  bool Remove(const ZubMig::XUnderWay& m) override;
  bool Node(int* node, uint32_t* members) override;
  void PlayNode(int node) { m_node = node; }

 private:
  CSimWorld& m_world;
  CSimOps& m_ops;
  int m_node = 0;
};

// Seconds of the simulation: a sleep of the engine moves the group on; a
// priority work item's sleep waits for its turn while the asker drives.
class CSimClock : public CStatusClock {
 public:
  CSimClock(CSimWorld& world, CSimTurns& turns, const CSimOps& ops) : m_world(world), m_turns(turns), m_ops(ops) {}
  void SleepOneSecond() override;
  void Now(struct timeval* now) override;

 private:
  CSimWorld& m_world;
  CSimTurns& m_turns;
  const CSimOps& m_ops;
  // The seconds that work of daemons that have ended waited: theirs, not the group's.
  int64_t m_ghostSeconds = 0;
};

class CEngineGroup : public CSimGroup {
 public:
  explicit CEngineGroup(CSimWorld& world);
  ~CEngineGroup() override;

  void Migrate(const std::string& actor, const std::string& resource, const std::string& source,
               const std::string& destination, bool atMaster) override;
  void Online(const std::string& actor, const std::string& resource, bool atMaster) override;
  std::vector<XAccepted> Accepted() override;
  void Meanwhile(EStepKind kind, const std::string& actor, const std::string& resource, bool atMaster,
                 int call) override;
  void Offline(const std::string& actor, const std::string& resource) override;
  void FailoverRound(const std::string& actor) override;
  void Refresh(const std::string& actor) override;
  void Started(const std::string& cluster) override;
  void NewStep() override;
  std::string Trace() const override;
  uint64_t Digest() const override { return m_logDigest; }
  std::string Lost() override {
    const std::string lost = m_refusals.Check(m_world);
    return lost.empty() ? m_claimants.Check() : lost;
  }

  // Once per process: the work queue (one normal thread, so that items run
  // in order), the settings the simulation relies on and the group's
  // resources in the engine's cache; false when the engine does not see them.
  static bool SetUpProcess();

 private:
  // The engine becomes a node of `cluster` (its master node unless
  // `atMaster` is false), with what that cluster keeps.
  void Become(const std::string& cluster, bool atMaster = true);
  // The same without telling it what its services did meanwhile: a caller
  // that puts the daemon's memory back first tells it after (Hear).
  void TakeUp(const std::string& cluster, bool atMaster = true);
  // Plays `cluster` for the length of `work`, then goes back to the
  // caller's work where it left it.
  void Play(const std::string& cluster, bool atMaster, const std::function<void()>& work);
  // What the provider of `cluster` does with an online or offline asked of
  // it: the engine's entry there, then its work item against the services,
  // until it has ended. 0 or the entry's refusal.
  uint32_t ProviderOnline(const std::string& cluster, const std::string& resource, bool atMaster = true);
  uint32_t ProviderOffline(const std::string& cluster, const std::string& resource);
  uint32_t Provider(const std::string& cluster, const std::string& resource, bool online, bool atMaster);
  // The group's rules where the services start a copy: on the side of most
  // of the group, not beside a copy it could talk to all along, on answers
  // the transport carried just now (simfresh.h), and not for a caller that
  // gave up waiting (simcaller.h).
  void BeforeStart(const std::string& cluster, const std::string& resource);
  // Keeps the online's clusters talked to all along, second by second, while it runs.
  void FollowTalks(uint64_t generation);
  // The clusters `cluster` can talk to, itself included.
  size_t Talks(const std::string& cluster) const;
  // What the engine keeps goes back to the acting cluster.
  void Leave();
  // The played node's daemon's own memory (migrations under way, the
  // failover's retries, its starts' permits), in and out of the engine.
  void LoadUnderWayMemory();
  void SaveUnderWayMemory();
  // One request through the engine's entry, and its migration.
  void Run(_XZUBMIGRATEDATA request);
  // At a call into the group: the request asked meanwhile, when its turn has come.
  void Interject();
  // Between two seconds of an online's work item: the other online that
  // races it, when its time has come (simrace.cpp).
  void RaceSecond();
  // The acting cluster's online reads `cluster`: whether that read meets
  // the peer's own online (simsidebyside.cpp), then with its answer.
  bool SideBySide(const std::string& cluster, const char* resource, std::vector<ZubMig::XResourcePlace>* places,
                  std::string* why, bool* answered);
  // At a call into the group: the read that met the peer's online is answered.
  void ServeSideBySide();
  // How often `cluster`'s services were asked to change `resource` (any name case).
  unsigned RaceAsked(const std::string& cluster, const std::string& resource) const;
  // Another request's online of `resource` at a node of `cluster` beside
  // the request under way (a race, a side-by-side, one asked meanwhile); a
  // copy it had the services start there is told to the runner
  // (XAccepted::startedAt).
  void OtherOnline(const std::string& cluster, const std::string& resource, bool atMaster = true);
  // Runs `entry` while the work queue holds back what it queues, then
  // waits until the queue has run it all.
  static void Gated(const std::function<void()>& entry);
  // Waits until the work queue has run what is queued.
  static void Drain();
  static void Hook(int priority, const char* line, void* context);

  CSimWorld& m_world;
  CSimTurns m_turns;
  CSimClock m_clock;
  CSimOps m_ops;
  CSimFailover m_failover;
  CSimDirectory m_directory;
  CSimOwedStore m_store;
  CSimUnderWayStore m_underway;
  CSimRetries m_retries;
  CSimServices m_services;
  CSimStatusRecords m_statusRecords;
  CSimRefusals m_refusals;
  CSimPeers m_peers;
  CSimFreshReads m_fresh;
  CSimOwnStarts m_ownStarts;
  CSimCallers m_callers;
  CSimTold m_told;
  CSimFreshness m_beside;
  CSimRace m_races;
  XRace m_race;  // the one drawn for the online being run
  CSimClaimants m_claimants;
  CSimSideBySide m_sides;
  CSimReportLoss m_reportLoss;
  CSimWatchdog m_watchdog;
  CSimLostLoad m_lostLoad;
  XSideBySide m_side;     // the read that meets a peer's online, while that online runs
  std::string m_entry;    // the cluster whose online's entry runs now (the innermost)
  bool m_entrySided = false;  // that entry's read met a peer's online already
  int64_t m_entryAt = 0;      // when that entry was asked
  bool m_racing = false;
  // The online being run: how many clusters its cluster could talk to as
  // its check began, those it has talked to all along since, and when it began.
  struct XOnlineAsked {
    std::string cluster;
    size_t talks = 0;
    std::vector<std::string> talked;
    uint64_t generation = 0;
    int64_t began = 0;
    std::string asker;  // the cluster that asked it (a migration's), itself for its own
    uint64_t request = 0;  // the request of the asker that asked it (simtold.h)
  } m_online;
  uint64_t m_onlines = 0;
  std::string m_acting;
  bool m_atMaster = true;
  int m_node = 0;       // the node of m_acting the engine plays
  int m_nodeEnds = 0;   // that node's daemon's ends when the engine took it up
  // Each node's start permits (a copy left loading keeps its own past its
  // online) with the daemon's ends they belong to: a daemon that ends drops them.
  std::map<std::pair<std::string, int>, std::pair<int, ZubMig::XPermitMemory>> m_permits;
  std::vector<std::string> m_log;
  // The engine's log lines of the sequence, with the cluster and time of
  // each, in any order within that time: a work item may log before its
  // first turn, beside the entry that queued it.
  uint64_t m_logDigest = 0;
  std::vector<XAccepted> m_accepted;
  // Where each resource ran as the request being run entered the engine:
  // the entry logs its answer once the migration is queued, and by then
  // the work queue may already have taken the source offline.
  std::map<std::string, std::vector<std::string>> m_asked;
  struct XMeanwhile {
    EStepKind kind = STEP_WAIT;
    std::string actor, resource;
    bool atMaster = true;
    int call = 0;
  } m_meanwhile;
};

}  // namespace zubsim
