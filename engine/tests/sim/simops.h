// The seam through which the engine reads and acts on clusters, played by
// the simulated group: the engine is the acting cluster's master node, every
// other cluster is reached over the simulated links.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "migration/clusterops.h"
#include "simworld.h"

namespace zubsim {

class CSimOps : public ZubMig::IClusterOps {
 public:
  explicit CSimOps(CSimWorld& world) : m_world(world) {}

  // The engine now runs as `cluster`'s master node (on node `node`).
  void Act(const std::string& cluster);
  const std::string& Actor() const { return m_actor; }
  // Who acts, to be put back after the engine played another cluster for a while.
  struct XActing {
    std::string actor;
    int incarnation = 0;
  };
  XActing Acting() const { return {m_actor, m_incarnation}; }
  void Resume(const XActing& acting) {
    m_actor = acting.actor;
    m_incarnation = acting.incarnation;
  }
  // What a cluster does with an online asked of it (a peer's through its
  // provider, this one's straight): its engine's claim and check, then its
  // services. 0 or the refusal's code.
  using PeerOnline = std::function<uint32_t(const std::string& cluster, const std::string& resource)>;
  void SetPeerOnline(PeerOnline online) { m_peerOnline = std::move(online); }
  // What the cluster's object manager does with an online a node that is
  // not the master hands to the master node: 0 or the refusal's code.
  void SetHanded(PeerOnline handed) { m_handed = std::move(handed); }
  // The same for an offline.
  void SetPeerOffline(PeerOnline offline) { m_peerOffline = std::move(offline); }
  // The read of a cluster (the acting one too) once it can be asked: its
  // places, or false with why.
  using ReadAt = std::function<bool(const std::string& cluster, const char* resource,
                                    std::vector<ZubMig::XResourcePlace>* places, std::string* why)>;
  void SetRead(ReadAt read) { m_read = std::move(read); }
  // A read of `cluster` that got no answer (cut off, none in time).
  void SetUnanswered(std::function<void(const std::string& cluster, const char* resource)> unanswered) {
    m_unanswered = std::move(unanswered);
  }
  // Whether the acting cluster's held health tables hold `cluster` lost
  // (failover's own judgement over the tables that reach it).
  using HeldLostJudge = std::function<bool(const std::string& actor, const std::string& cluster)>;
  void SetHeldLost(HeldLostJudge judge) { m_heldLost = std::move(judge); }
  // Every call into the group is a point where other work may run first.
  // (Not a directory call: the engine may hold its debts' lock then, which
  // the other cluster's work, played by the same engine, would need.)
  // One second of the clock for a call that waits (the caller's thread's turn).
  void SetSleep(std::function<void()> sleep) { m_sleep = std::move(sleep); }
  void SetYield(std::function<void()> yield) { m_yield = std::move(yield); }
  void Yield() {
    if (m_yield) m_yield();
  }
  // The engine's node is gone or its daemon no longer runs: it acts no more.
  bool Dead() const;
  // Work of a daemon that has ended runs as it: its node acts no more.
  bool Ended() const { return !m_actor.empty() && Dead(); }
  // A frozen daemon does nothing until it thaws: its time passes meanwhile.
  void WaitWhileFrozen();

  std::vector<std::string> Clusters(const char* resource) override;
  bool ReadPlaces(const char* cluster, const char* resource, std::vector<ZubMig::XResourcePlace>* places,
                  std::string* why) override;
  bool Reachable(const char* cluster) override;
  bool HeldLost(const char* cluster) override;
  uint32_t Offline(const char* cluster, const char* resource) override;
  uint32_t Online(const char* cluster, const char* resource, const char* node) override;
  uint32_t HandToMaster(const char* cluster, const char* resource, const char* node) override;
  void Cleanup(const char* cluster, const char* resource) override;
  uint32_t Record(const char* cluster, const char* resource, ZubMig::EPlace place) override;
  bool Concurrent() const override { return false; }

 private:
  // The simulated name of `cluster` ("." is the actor); "" when unknown.
  std::string Name(const char* cluster) const;
  // `whole`: a request its peer acts on whenever it can (an online or
  // offline); else a read that is given up past its bound.
  bool CanAsk(const std::string& cluster, bool whole = false);
  // A peer whose daemon stands still behind its live object manager holds
  // the call until it goes on (simstall.cpp): true while it has not
  // answered within the call's bound, the call then given up unless `whole`.
  bool HeldPastBound(const std::string& cluster, bool whole);
  // Whether `cluster`'s daemon stands still while its object manager takes connections from the actor.
  bool Stalled(const std::string& cluster) const;

  CSimWorld& m_world;
  PeerOnline m_peerOnline;
  PeerOnline m_handed;
  PeerOnline m_peerOffline;
  ReadAt m_read;
  std::function<void(const std::string&, const char*)> m_unanswered;
  HeldLostJudge m_heldLost;
  std::function<void()> m_yield;
  std::string m_actor;
  int m_incarnation = 0;  // the actor's daemon when the engine took it up
  bool m_late = false;    // the last call's answer did not come within its bound
  std::function<void()> m_sleep;
};

}  // namespace zubsim
