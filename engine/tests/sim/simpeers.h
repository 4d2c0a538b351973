// The peers' side of the simulated group. A cluster asked for where its
// resources run answers through its own engine's entry for that read (the
// one its object manager's provider calls), with the engine playing it; a
// member reads its own services through the engine's own read. What is
// fake is only the outside: the services' state (the world's), the
// transport between clusters (delays, answers that arrive after their
// asker gave up), services that cannot be read for a while, and the
// object manager's lead of an online handed to the master node, which
// just after a master change may still reach the node that was master.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "migration/clusterops.h"
#include "cluster/takeover.h"
#include "simworld.h"

namespace zubsim {

class CSimOps;

// How this sequence's transport and services misbehave, in percent.
struct XPeerFaults {
  unsigned slowAnswer = 0;   // a peer's answer takes seconds, at times past its asker's bound
  unsigned lateAnswer = 0;   // a peer acted, its answer comes after its asker gave up
  unsigned unknown = 0;      // a peer's services cannot be read for a while
  unsigned stall = 0;        // the asker's daemon stands still after an answer, past the ask bound
  unsigned masterMove = 0;   // the master node changes under an online handed to it
};

class CSimPeers {
 public:
  // Plays `cluster` (its master node, or the other one) for the length of
  // the work, then goes back to the caller's work as it was.
  using Play = std::function<void(const std::string& cluster, bool atMaster, const std::function<void()>& work)>;
  // What a node's provider does with an online it gets: 0 or the refusal.
  using Provider = std::function<uint32_t(const std::string& cluster, bool atMaster)>;

  CSimPeers(CSimWorld& world, CSimOps& ops, Play play);
  ~CSimPeers();

  // Another request may run now (a stall of the asker): the group's.
  void SetMeanwhile(std::function<void()> meanwhile) { m_meanwhile = std::move(meanwhile); }

  // The read of `cluster` by the acting one, after the transport let it be
  // asked: false with why when no answer came in time.
  bool Read(const std::string& cluster, const char* resource, std::vector<ZubMig::XResourcePlace>* places,
            std::string* why);
  // An online asked through a cluster's object manager: `work` is what the
  // cluster does. The asker waits for its answer at most its bound.
  uint32_t Call(const std::function<uint32_t()>& work);
  // An online for `cluster` reaching its object manager (`handed`: handed
  // to the master by one of its nodes), led to the node it takes for the
  // master: there the engine's entry hands it on or refuses it, or the
  // provider takes it.
  uint32_t Deliver(const std::string& cluster, const std::string& resource, bool handed, const Provider& provider);
  // Whether `cluster` answered `asker`'s reads at or after `since` that it
  // cannot read its services for `resource`.
  bool AnsweredUnknown(const std::string& asker, const std::string& cluster, const std::string& resource,
                       int64_t since) const;
  // What the acting cluster's provider answers a peer's read right now.
  bool Serve(const char* resource, std::vector<ZubMig::XResourcePlace>* places, std::string* why) {
    return ProviderRead(resource, places, why);
  }
  // Whether `cluster`'s services can be read now.
  bool ServicesReadable(const std::string& cluster) const;
  std::string Describe() const;
  // A new step begins.
  void NewStep() { m_stepStart = m_world.Now(); }

 private:
  // What `cluster`'s provider answers for every resource, as the engine
  // playing it gives it to the object manager.
  bool ProviderRead(const char* resource, std::vector<ZubMig::XResourcePlace>* places, std::string* why);
  void NoteMasters();
  static int LiveState(const char* resource);
  static ZubEng::CTakeoverMarks* Marks();
  static int64_t MarksNow();

  CSimWorld& m_world;
  CSimOps& m_ops;
  Play m_play;
  XPeerFaults m_faults;
  std::function<void()> m_meanwhile;
  int m_hops = 0;  // an online handed on and on
  int64_t m_stepStart = 0;
  struct XMaster {
    int node = 0;
    int64_t since = 0;  // when it became master
    int64_t lag = 0;    // how long the cluster's address still leads to the other node
  };
  std::map<std::string, XMaster> m_master;  // by cluster, as last seen
  struct XRound {
    std::string asker;
    std::set<std::string> asked;
    int64_t start = 0, end = -1;
  } m_round;  // the clusters asked side by side in the acting cluster's last read
  // (asker, cluster, resource): when the cluster last answered it cannot read its services
  std::map<std::tuple<std::string, std::string, std::string>, int64_t> m_unknown;
};

}  // namespace zubsim
