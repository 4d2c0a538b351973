// The group as the simulation holds it: per cluster what its cluster
// services run, its master node, its daemon, its directory, the records and
// cache its engine keeps and the offlines it owes; and the links between
// clusters. Time is the simulation's own, in whole seconds.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cluster/takeover.h"
#include "simsteps.h"

namespace zubsim {

// What a cluster's services show for one resource.
enum EPlace { PLACE_OFFLINE, PLACE_RUNNING, PLACE_LOADING, PLACE_UNLOADING };

// What one cluster learns when it asks another (or itself) about a resource.
enum ERead { READ_RUNNING, READ_OFFLINE, READ_CHANGING, READ_UNREACHABLE };

// STALLED: frozen behind its object manager, which still takes the peers' calls and holds them.
enum EDaemon { DAEMON_UP, DAEMON_DOWN, DAEMON_FROZEN, DAEMON_STALLED };

struct XService {
  EPlace place = PLACE_OFFLINE;
  int node = 0;       // where it runs or loads
  int64_t until = 0;  // when a change under way ends
  bool fails = false; // the load under way ends offline
  unsigned asked = 0;  // raised by every online or offline asked of the services
  unsigned offlined = 0;  // raised by every offline whose work ended and whose caller heard it accepted
};

// How the outside misbehaves in one sequence, in percent of the calls.
struct XFaults {
  unsigned lostReply = 0;   // a peer acted, the call reports that it could not be asked
  unsigned failedRead = 0;  // a peer that can be asked does not answer a read in time
  unsigned failedLoad = 0;  // a load ends with the resource offline
  unsigned slowDirectory = 0;  // a directory call takes seconds
  unsigned endInScan = 0;      // a daemon ends while its device scan runs (an online's: between check and start)
  unsigned slowScan = 0;       // a device scan takes long: an online's check grows old before its start
  unsigned stalled = 0;        // a frozen daemon's object manager still takes the peers' calls, which wait
  unsigned slowServices = 0;   // a query, online or offline of the cluster services takes seconds
};

struct XOwed {
  std::string resource, source, destination;
  bool operator<(const XOwed& o) const {
    return resource != o.resource ? resource < o.resource
                                  : source != o.source ? source < o.source : destination < o.destination;
  }
};

struct XCluster {
  std::string name;
  int master = 0;  // node index; each cluster has two nodes
  int incarnation = 0;  // raised when its master daemon stops or moves: its work in flight ends
  EDaemon daemon = DAEMON_UP;
  int64_t daemonSince = 0;  // when it stopped answering
  int64_t daemonUntil = 0;  // a stopped daemon starts again then
  bool directoryFails = false;
  int64_t directoryUntil = 0;
  int64_t unreadableUntil = 0;  // its services cannot be read until then
  std::map<std::string, XService> services;
  std::map<std::string, bool> record;         // the directory says primary here
  std::map<std::string, bool> unwritten;      // the record's last write was refused: it may lag its services
  std::map<std::string, std::string> cache;   // the engine's idea of where each resource runs
  std::set<XOwed> owed;                       // what its master's engine holds in memory
  // Its engines' busy flags and claims, by node and resource, while the
  // engine plays another node; the peers read the master node's.
  std::map<int, std::map<std::string, std::pair<bool, bool>>> flags;
  // Its directory object's lists (owed offlines, migrations under way), by attribute.
  std::map<std::string, std::vector<std::string>> directory;
  // What its daemon marked when a node left: resources its services may
  // start again on the node that stays.
  std::shared_ptr<ZubEng::CTakeoverMarks> takeover = std::make_shared<ZubEng::CTakeoverMarks>();
  // Per node: the migrations under way its daemon keeps itself (the
  // directory did not take them), in the directory's form; and how often
  // that daemon ended (killed, node lost), which takes them along.
  std::map<int, std::vector<std::string>> underWayMemory;
  std::map<int, int> daemonEnds;
};

class CSimWorld {
 public:
  // `clusters` names in group order; every resource prefers them in that order.
  CSimWorld(const std::vector<std::string>& clusters, const std::vector<std::string>& resources,
            uint64_t seed = 0);

  // The faults of this sequence, drawn from their own stream so that the
  // steps stay as drawn however often the engine calls out.
  XFaults& Faults() { return m_faults; }
  bool Strikes(unsigned percent) {
    const bool struck = percent && !m_quiet && m_random.Chance(percent);
    m_struck += struck ? 1 : 0;
    return struck;
  }
  // How often a fault struck, and how often a link went down or up: a
  // window in which neither moved had no such fault.
  unsigned Struck() const { return m_struck; }
  unsigned LinkChanges() const { return m_linkChanges; }
  // Answers of a peer that came after their asker gave up, by asker.
  void NoteLateAnswer(const std::string& asker) { ++m_lateAnswers[asker]; }
  unsigned LateAnswers(const std::string& asker) const {
    const auto it = m_lateAnswers.find(asker);
    return it == m_lateAnswers.end() ? 0 : it->second;
  }
  // While quiet no fault strikes (the value before is returned).
  bool Quiet() const { return m_quiet; }
  bool Quiet(bool quiet) {
    const bool before = m_quiet;
    m_quiet = quiet;
    return before;
  }
  // The sequence's seed, for a stream of faults of its own.
  uint64_t Seed() const { return m_seed; }
  unsigned Below(unsigned n) { return m_random.Below(n); }
  // A load of the resource failed since it last ran anywhere, and the
  // fallback after it is not yet due: within the online's time-out (the
  // setting the simulation gives the engine) a migration has brought it
  // back or listed itself for the next look.
  bool LoadFailed(const std::string& resource) const;
  static constexpr int64_t kFallbackDueSeconds = 300;

  int64_t Now() const { return m_now; }
  // Moves time on a second at a time, finishing changes and firing the
  // events whose time has come.
  void Advance(int64_t seconds);
  // Runs `event` once `after` seconds have passed (a fault in the middle of a request).
  void Later(int64_t after, std::function<void()> event);

  // How long the services take to load or unload during the current step.
  int64_t ChangeSeconds() const { return m_change; }
  void SetChangeSeconds(int64_t seconds) { m_change = seconds; }

  const std::vector<std::string>& Clusters() const { return m_names; }
  const std::vector<std::string>& Resources() const { return m_resources; }
  XCluster& At(const std::string& cluster);
  const XCluster& At(const std::string& cluster) const;
  bool Known(const std::string& cluster) const;

  // Links: `from` can ask `to` (a cluster always reaches itself).
  bool Reaches(const std::string& from, const std::string& to) const;
  void SetLink(const std::string& from, const std::string& to, bool up);
  // Both directions up and both daemons answer.
  bool Talks(const std::string& a, const std::string& b) const;
  // A link to or from the cluster is cut.
  bool CutOff(const std::string& cluster) const;
  // How long `from` has not been able to talk to `to` (0: it can).
  int64_t DownFor(const std::string& from, const std::string& to) const;

  // The services of `at`, asked from `from`: unreachable when a link is down
  // or `at`'s daemon does not answer a peer.
  ERead Read(const std::string& from, const std::string& at, const std::string& resource) const;
  // The services' own view, no link in between.
  ERead Local(const std::string& at, const std::string& resource) const;

  // Starts a load or an unload at `at`'s services; false when the services
  // are changing the resource already (busy) and it is not already heading there.
  bool StartOnline(const std::string& at, const std::string& resource, int node, int64_t seconds);
  bool StartOffline(const std::string& at, const std::string& resource, int64_t seconds);
  // A load the outside makes fail: the seconds after which it ends offline (0: it does not).
  void SetLoadFault(std::function<int64_t(const std::string& at, const std::string& resource)> fault) {
    m_loadFault = std::move(fault);
  }
  // The seconds a load asked at `at` takes beyond the step's (simslowload.cpp).
  void SetSlowLoad(std::function<int64_t(const std::string& at, const std::string& resource)> slow) {
    m_slowLoad = std::move(slow);
  }
  // The master node of `cluster` is lost: its resources restart on the other node.
  // Resources of the lost node show offline for `gap` seconds, then load
  // again on the survivor for `takeover` seconds unless changed meanwhile.
  void LoseMasterNode(const std::string& cluster, int64_t gap, int64_t takeover);

  // Ends the master daemon of `cluster` now, as the runner's fault does.
  void SetDaemonEnd(std::function<void(const std::string& cluster)> end) { m_daemonEnd = std::move(end); }
  void EndDaemon(const std::string& cluster) {
    if (m_daemonEnd) m_daemonEnd(cluster);
  }
  // Loses the master node of `cluster` now, as the runner's fault does;
  // `restart` > 0: the daemon of the node that stays ends too and is back
  // that many seconds later, without the marks of the loss.
  void SetNodeLoss(std::function<void(const std::string& cluster, int64_t gap, int64_t takeover, int64_t restart)> loss) {
    m_nodeLoss = std::move(loss);
  }
  void LoseNode(const std::string& cluster, int64_t gap, int64_t takeover, int64_t restart = 0) {
    if (m_nodeLoss) m_nodeLoss(cluster, gap, takeover, restart);
  }

  // What broke a rule of the group as it happened (a copy started by a
  // cluster cut off from most of the group), for the next check.
  void Broke(const std::string& what) { if (m_broken.empty()) m_broken = what; }
  const std::string& Broken() const { return m_broken; }

  // Writes the directory record at `at`; false (and nothing written) while its directory fails.
  bool WriteRecord(const std::string& at, const std::string& resource, bool primary);
  // The work item of an online (`primary`) or offline asked of `at`'s engine
  // records the place it aimed at once the services' change ends there,
  // unless the daemon that queued it stopped meanwhile.
  void RecordWhenDone(const std::string& at, const std::string& resource, bool primary);

  // The clusters whose services run or change the resource.
  std::vector<std::string> Holders(const std::string& resource) const;

 private:
  XFaults m_faults;
  unsigned m_struck = 0;
  unsigned m_linkChanges = 0;
  std::map<std::string, unsigned> m_lateAnswers;
  bool m_quiet = false;
  uint64_t m_seed;
  CSimRandom m_random;
  std::map<std::string, int64_t> m_loadFailed;  // by resource, when its last load failed
  std::string m_broken;
  std::function<void(const std::string&)> m_daemonEnd;
  std::function<void(const std::string&, int64_t, int64_t, int64_t)> m_nodeLoss;
  std::function<int64_t(const std::string&, const std::string&)> m_loadFault;
  std::function<int64_t(const std::string&, const std::string&)> m_slowLoad;
  int64_t m_now = 0;
  int64_t m_change = 5;
  std::vector<std::string> m_names;
  std::vector<std::string> m_resources;
  std::vector<XCluster> m_clusters;
  std::map<std::pair<std::string, std::string>, int64_t> m_down;  // (from, to) links that are cut, since when
  std::multimap<int64_t, std::function<void()>> m_events;  // events still to come, by time
};

}  // namespace zubsim
