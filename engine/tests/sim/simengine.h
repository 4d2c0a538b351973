// The engine as the group: one engine in this process plays the master node
// of whichever cluster acts, reading and acting on the others through the
// simulated seam, on the simulation's clock. What a cluster's engine keeps
// between steps (its owed offlines, failover's marks) is handed over when
// the acting cluster changes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "simfailover.h"
#include "simgroup.h"
#include "simops.h"
#include "migration/owedstore.h"
#include "migration/underway.h"
#include "simworld.h"
#include "zubeng/status.h"

namespace zubsim {

// The owed offlines' store as the simulation has always seen it: the
// directory cannot be read, and the local record stays in memory, so that
// no step waits on a directory connection or a synced file.
class CSimOwedStore : public ZubMig::IOwedStore {
 public:
  bool ReadStored(std::vector<ZubMig::XDebt>*) override { return false; }
  bool AddStored(const ZubMig::XDebt&) override { return false; }
  bool RemoveStored(const ZubMig::XDebt&) override { return false; }
  bool WritePending(const std::vector<ZubMig::XDebt>& debts) override {
    m_pending = debts;
    return true;
  }
  std::vector<ZubMig::XDebt> ReadPending() override { return m_pending; }

 private:
  std::vector<ZubMig::XDebt> m_pending;
};

// The acting cluster's list of migrations under way, in its simulated
// directory: a daemon that is gone reads and changes nothing, a failing
// directory takes no change. Both nodes are members; `node` says which one
// the engine plays.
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

// Seconds of the simulation: a sleep of the engine moves the group on.
class CSimClock : public CStatusClock {
 public:
  explicit CSimClock(CSimWorld& world) : m_world(world) {}
  void SleepOneSecond() override { m_world.Advance(1); }
  void Now(struct timeval* now) override;

 private:
  CSimWorld& m_world;
};

class CEngineGroup : public CSimGroup {
 public:
  explicit CEngineGroup(CSimWorld& world);
  ~CEngineGroup() override;

  void Migrate(const std::string& actor, const std::string& resource, const std::string& source,
               const std::string& destination) override;
  void Online(const std::string& actor, const std::string& resource) override;
  void Offline(const std::string& actor, const std::string& resource) override;
  void FailoverRound(const std::string& actor) override;
  void Refresh(const std::string& actor) override;
  void Started(const std::string& cluster) override;
  void NewStep() override;
  std::string Trace() const override;

  // Once per process: the work queue (one normal thread, so that items run
  // in order), the settings the simulation relies on and the group's
  // resources in the engine's cache; false when the engine does not see them.
  static bool SetUpProcess();

 private:
  // The engine becomes `cluster`'s master node, with what that cluster keeps.
  void Become(const std::string& cluster);
  // What the engine keeps goes back to the acting cluster.
  void Leave();
  // One request through the engine's entry, and its migration.
  void Run(_XZUBMIGRATEDATA request);
  // Whether "*" with a named source takes the resource: where it runs at
  // `cluster`, as the entry reads it.
  bool Primary(const std::string& resource, const std::string& cluster) const;
  // Waits until the work queue has run what is queued.
  static void Drain();
  static void Hook(int priority, const char* line, void* context);

  CSimWorld& m_world;
  CSimClock m_clock;
  CSimOps m_ops;
  CSimFailover m_failover;
  CSimOwedStore m_store;
  CSimUnderWayStore m_underway;
  std::string m_acting;
  std::vector<std::string> m_log;
};

}  // namespace zubsim
