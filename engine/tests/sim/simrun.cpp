// Running one seeded sequence of the group, and the report of a failure.
#include "simrun.h"

#include <algorithm>

#include "migration/owedstore.h"
#include "migration/underway.h"
#include "simcheck.h"
#include "simbringback.h"
#include "simfover.h"
#include "simgaprequest.h"
#include "simslowload.h"

namespace zubsim {

namespace {

// A cluster services' takeover after a lost node, and the engine's round.
constexpr int64_t kRefreshSeconds = 10;
// At least this long after a step, and after a daemon came back: heals and
// fallbacks get their rounds.
constexpr int64_t kSettleSeconds = 120;
// Past this nothing more may change on its own.
constexpr int64_t kSettleLimit = 1800;

class CSequence {
 public:
  CSequence(uint64_t seed, const GroupMaker& makeGroup)
      : m_world(GroupClusters(), GroupResources(), seed), m_fover(m_world, seed), m_slowLoad(m_world, seed), m_gap(seed), m_bringBack(seed), m_random(seed), m_seed(seed) {
    // How much the outside misbehaves in this sequence.
    static const unsigned kLost[] = {0, 0, 5, 20}, kRead[] = {0, 3}, kLoad[] = {0, 0, 10}, kSlow[] = {0, 10, 40};
    XFaults& f = m_world.Faults();
    f.lostReply = kLost[m_world.Below(4)];
    f.failedRead = kRead[m_world.Below(2)];
    f.failedLoad = kLoad[m_world.Below(3)];
    f.slowDirectory = kSlow[m_world.Below(3)];
    static const unsigned kScanEnd[] = {0, 0, 10};
    f.endInScan = kScanEnd[m_world.Below(3)];
    static const unsigned kStalled[] = {0, 50, 100};
    f.stalled = kStalled[m_world.Below(3)];
    static const unsigned kSlowScan[] = {0, 20};
    f.slowScan = kSlowScan[m_world.Below(2)];
    // Drawn from a stream of its own: the sequences without it stay as they were.
    static const unsigned kSlowServices[] = {0, 0, 30};
    f.slowServices = kSlowServices[CSimRandom(seed ^ 0x5e7c1ce5ull).Below(3)];
    m_world.SetDaemonEnd([this](const std::string& c) { Fault(STEP_KILL_DAEMON, c, "", 5 + m_world.Below(60)); });
    m_world.SetNodeLoss([this](const std::string& c, int64_t gap, int64_t takeover, int64_t restart) {
      Fault(STEP_KILL_NODE, c, "", takeover, gap);
      if (restart > 0) Fault(STEP_KILL_DAEMON, c, "", restart);
    });
    // Every resource starts running in one cluster, records and caches in line.
    for (const std::string& r : m_world.Resources()) {
      const std::string at = m_world.Clusters()[m_random.Below(3)];
      m_world.StartOnline(at, r, 0, 0);
      for (const std::string& c : m_world.Clusters()) {
        m_world.At(c).record[r] = c == at;
        m_world.At(c).cache[r] = at;
      }
      m_mayBeNowhere[r] = false;
    }
    m_group = makeGroup(m_world);
  }

  XSimResult Run(size_t count) {
    const std::vector<XStep> steps = DrawSteps(m_random, m_world.Clusters(), m_world.Resources(), count);
    XSimResult result;
    // What the engine logged so far and when each step settled; the group
    // as it was left, once at the end.
    auto fold = [&] { result.digest = result.digest * 31 + m_group->Digest() + static_cast<uint64_t>(m_world.Now()); };
    auto end = [&] {
      for (const unsigned char c : DescribeGroup(m_world)) result.digest = (result.digest ^ c) * 0x100000001b3ull;
    };
    for (size_t i = 0; i < steps.size(); ++i) {
      m_group->NewStep();
      Apply(steps[i]);
      Settle();
      std::string broken = CheckGroup(m_world, m_mayBeNowhere, false);
      if (broken.empty()) broken = CheckAccepted();
      if (broken.empty()) broken = m_group->Lost();
      if (broken.empty()) {
        // Records and caches get one more refresh to follow; what that
        // refresh itself started (a migration it took up again) gets its
        // settling and a refresh of its own.
        const unsigned asked = Asked();
        Round();
        if (Asked() != asked) {
          Settle();
          Round();
        }
        broken = CheckGroup(m_world, m_mayBeNowhere, true);
        if (broken.empty()) broken = m_fover.Check();
      }
      fold();
      if (broken.empty()) continue;
      end();
      result.ok = false;
      result.report = "seed " + std::to_string(m_seed) + " (replay: ZUB_SIM_SEED=" + std::to_string(m_seed) +
                      ") failed after step " + std::to_string(i + 1) + ": " + broken + "\n";
      Report(steps, i, &result);
      return result;
    }
    // Every link heals, every daemon and directory is back: once the group
    // has settled, what ran runs in one cluster, and accepted migrations
    // have ended where they may.
    m_group->NewStep();
    for (const std::string& a : m_world.Clusters())
      for (const std::string& b : m_world.Clusters()) m_world.SetLink(a, b, true);
    Settle();
    Round();
    Settle();
    std::string broken = CheckGroup(m_world, m_mayBeNowhere, false);
    if (broken.empty()) broken = CheckAccepted();
    if (broken.empty()) broken = m_group->Lost();
    for (const std::string& r : m_world.Resources())
      if (broken.empty() && m_world.Holders(r).size() != 1 && !m_mayBeNowhere.at(r) && !m_world.LoadFailed(r))
        broken = r + " runs in " + std::to_string(m_world.Holders(r).size()) + " clusters once every link healed";
    fold();
    end();
    if (!broken.empty()) {
      result.ok = false;
      result.report = "seed " + std::to_string(m_seed) + " (replay: ZUB_SIM_SEED=" + std::to_string(m_seed) +
                      ") failed once healed and settled: " + broken + "\n";
      Report(steps, steps.size() - 1, &result);
    }
    return result;
  }

 private:
  void Report(const std::vector<XStep>& steps, size_t last, XSimResult* result) {
    const XFaults& f = m_world.Faults();
    result->report += "  outside faults: lost replies " + std::to_string(f.lostReply) + " %, failed reads " +
                      std::to_string(f.failedRead) + " %, failed loads " + std::to_string(f.failedLoad) +
                      " %, slow directory calls " + std::to_string(f.slowDirectory) + " %, daemons ending in a scan " +
                      std::to_string(f.endInScan) + " %, frozen daemons behind a live object manager " +
                      std::to_string(f.stalled) + " %, slow device scans " + std::to_string(f.slowScan) +
                      " %, slow services calls " + std::to_string(f.slowServices) + " %\n";
    for (size_t j = 0; j <= last; ++j) result->report += "  " + std::to_string(j + 1) + ". " + StepText(steps[j]) + "\n";
    result->report += DescribeGroup(m_world) + m_group->Trace();
  }

  // The group is calm: every link up and every daemon answering.
  bool Calm() const {
    for (const std::string& a : m_world.Clusters())
      for (const std::string& b : m_world.Clusters())
        if (!m_world.Talks(a, b)) return false;
    return true;
  }

  // An accepted migration ends at its destination or back at its source
  // (nowhere only where a load failed): looked at once the group is calm.
  // A migration accepted beside a second copy, or whose source the engine
  // chose while the resource ran in no one place, may rightly end anywhere
  // a copy was; it still replaces the one accepted before it. The second
  // copy counts as it was when the engine accepted: the migration's own
  // offline may have ended the copy it was asked to move by the step's end.
  // One accepted while an earlier one was listed under way (whose cluster
  // it could not ask, or that waited between two looks) may end where that
  // one was headed: its daemon still finishes it.
  bool Checkable(const XAccepted& a) const {
    return a.copies <= 1 && m_world.Holders(a.resource).size() <= 1 && !a.source.empty();
  }

  // What the group accepted since the last look, in the order it came. A
  // migration accepted beside a second copy (a cut-off cluster's) may
  // rightly end where a heal leaves the other one; another online's copy
  // is one more place the migrations accepted before it may end.
  void TakeAccepted() {
    for (const XAccepted& a : m_group->Accepted()) {
      if (!a.startedAt.empty()) {
        const auto it = m_accepted.find(a.resource);
        if (it != m_accepted.end()) it->second.listed.push_back(a.startedAt);
      } else if (Checkable(a)) {
        m_accepted[a.resource] = a;
      } else {
        m_accepted.erase(a.resource);
      }
    }
  }

  std::string CheckAccepted() {
    TakeAccepted();
    for (const std::string& r : m_world.Resources())
      if (m_world.Holders(r).size() > 1) m_accepted.erase(r);
    if (!Calm()) return "";
    for (const auto& e : m_accepted) {
      const XAccepted& a = e.second;
      const std::vector<std::string> holders = m_world.Holders(a.resource);
      const bool nowhere = holders.empty() && (m_world.LoadFailed(a.resource) || m_mayBeNowhere.at(a.resource));
      const bool there = holders.size() == 1 && (holders[0] == a.destination || holders[0] == a.source ||
                                                 std::count(a.listed.begin(), a.listed.end(), holders[0]) != 0);
      if (!nowhere && !there)
        return "the accepted migration of " + a.resource + " from " + a.source + " to " + a.destination +
               " ended with it running in '" + (holders.empty() ? "" : holders[0]) + "'" +
               (holders.size() > 1 ? " and more" : "");
    }
    m_accepted.clear();
    return "";
  }

  // The daemon of `node` ends: the migrations under way it kept itself
  // (the directory did not take them) end with it, and nothing can know of
  // them any more: their resources may be left offline everywhere. Its busy
  // flags and claims go with it too, also those it left while the engine
  // played another cluster (it answers a peer's read mid-request).
  void DaemonEnds(XCluster& c, int node) {
    ++c.daemonEnds[node];
    c.flags[node].clear();
    for (const std::string& value : c.underWayMemory[node])
      for (const std::string& r : m_world.Resources())
        if (value.compare(0, r.size() + 1, r + "\t") == 0) m_mayBeNowhere[r] = true;
    c.underWayMemory[node].clear();
  }

  // A fault, now or in the middle of a request.
  void Fault(EStepKind kind, const std::string& at, const std::string& other, int64_t seconds, int64_t gap = 0) {
    XCluster& c = m_world.At(at);
    switch (kind) {
      case STEP_CUT:
        m_world.SetLink(at, other, false);
        m_world.SetLink(other, at, false);
        break;
      case STEP_CUT_ONE_WAY: m_world.SetLink(at, other, false); break;
      case STEP_MASTER_CHANGE:
        c.master = 1 - c.master;
        ++c.incarnation;
        m_group->Started(at);
        break;
      case STEP_KILL_NODE:
        DaemonEnds(c, c.master);
        m_world.LoseMasterNode(at, gap, seconds);
        m_group->Started(at);
        break;
      case STEP_KILL_DAEMON:
        DaemonEnds(c, c.master);
        // Its marks of a lost node are its memory: they end with it.
        c.takeover = std::make_shared<ZubEng::CTakeoverMarks>();
        if (c.daemon == DAEMON_UP) c.daemonSince = m_world.Now();
        c.daemon = DAEMON_DOWN;
        ++c.incarnation;
        c.daemonUntil = m_world.Now() + seconds;
        m_restart.push_back(at);
        break;
      case STEP_FREEZE:
        if (c.daemon != DAEMON_UP) break;
        c.daemon = m_world.Strikes(m_world.Faults().stalled) ? DAEMON_STALLED : DAEMON_FROZEN;
        c.daemonSince = m_world.Now();
        c.daemonUntil = m_world.Now() + seconds;
        break;
      case STEP_DIRECTORY_FAIL:
        c.directoryFails = true;
        c.directoryUntil = m_world.Now() + seconds;
        break;
      default: break;
    }
  }

  std::string Source(const XStep& s) const {
    switch (s.source) {
      case SOURCE_EMPTY: return "";
      case SOURCE_NAMED: return m_world.At(s.actor).cache.at(s.resource == "*" ? "R1" : s.resource);
      case SOURCE_SELF: return ".";
      case SOURCE_ANY: return "*";
      default: {
        const std::vector<std::string> holders = m_world.Holders(s.resource == "*" ? "R1" : s.resource);
        for (const std::string& c : m_world.Clusters())
          if (std::find(holders.begin(), holders.end(), c) == holders.end()) return c;
        return "";
      }
    }
  }

  void Apply(const XStep& s) {
    // What runs now may go only by an offline asked for; what runs nowhere
    // may stay so (a request refused changes nothing).
    for (const std::string& r : m_world.Resources())
      if (!m_world.Holders(r).empty()) m_mayBeNowhere[r] = false;
    // A daemon that dies while it runs a request leaves the rest to the
    // next one through its cluster's directory; a directory that takes no
    // write then loses it, and the resource may be left offline everywhere.
    const bool abandoned = s.fault != STEP_WAIT && s.faultAt == s.actor &&
                           (s.fault == STEP_KILL_DAEMON || s.fault == STEP_KILL_NODE) &&
                           m_world.At(s.actor).directoryFails;
    if (abandoned)
      for (const std::string& r : m_world.Resources())
        if (s.resource == "*" || s.resource == r) m_mayBeNowhere[r] = true;
    if (s.fault != STEP_WAIT) {
      const XStep f = s;
      m_world.Later(s.faultAfter, [this, f] { Fault(f.fault, f.faultAt, f.faultOther, f.faultSeconds, f.gap); });
    }
    m_world.SetChangeSeconds(s.seconds);
    if (s.meanwhile != STEP_WAIT) {
      if (s.meanwhile == STEP_OFFLINE) m_mayBeNowhere[s.resource] = true;
      m_accepted.erase(s.resource);
      m_group->Meanwhile(s.meanwhile, s.meanwhileAt, s.resource, true, s.meanwhileCall);
    }
    switch (s.kind) {
      case STEP_MIGRATE:
        if (!Acts(s.actor)) break;
        m_fover.Migrating(s.actor, s.resource);
        m_group->Migrate(s.actor, s.resource, Source(s), s.destination, s.atMaster);
        break;
      case STEP_ONLINE:
        if (!Acts(s.actor)) break;
        m_accepted.erase(s.resource);
        m_fover.Online(true);
        m_group->Online(s.actor, s.resource, s.atMaster);
        m_fover.Online(false);
        break;
      case STEP_OFFLINE:
        if (!Acts(s.actor)) break;
        m_mayBeNowhere[s.resource] = true;
        m_accepted.erase(s.resource);
        m_group->Offline(s.actor, s.resource);
        BringBack(s.resource);
        break;
      case STEP_FAILOVER:
        m_fover.Failover([this] {
          for (const std::string& c : m_world.Clusters())
            if (Acts(c)) m_group->FailoverRound(c);
        }, [this](const std::string& at, const std::string& r) { m_group->Online(at, r, true); });
        break;
      case STEP_HEAL:
        for (const std::string& a : m_world.Clusters())
          for (const std::string& b : m_world.Clusters()) m_world.SetLink(a, b, true);
        break;
      case STEP_WAIT: m_world.Advance(s.seconds); break;
      case STEP_KILL_NODE: {
        const std::vector<std::string> held = OnMaster(s.actor);
        Fault(s.kind, s.actor, s.other, s.seconds, s.gap);
        AskInGap(s.actor, held, s.gap);
        break;
      }
      default: Fault(s.kind, s.actor, s.other, s.seconds, s.gap); break;
    }
    // What the request did not reach is not asked at all; what it did
    // reach may rightly end a migration somewhere else.
    m_group->Meanwhile(STEP_WAIT, "", "", true, 0);
    TakeAccepted();
    if (s.meanwhile != STEP_WAIT) m_accepted.erase(s.resource);
  }

  bool Acts(const std::string& cluster) const { return m_world.At(cluster).daemon == DAEMON_UP; }

  // What the master node of `cluster` runs or loads: a lost master node's
  // services start it again on the other node.
  std::vector<std::string> OnMaster(const std::string& cluster) const {
    std::vector<std::string> out;
    const XCluster& c = m_world.At(cluster);
    for (const auto& s : c.services)
      if (s.second.node == c.master && (s.second.place == PLACE_RUNNING || s.second.place == PLACE_LOADING))
        out.push_back(s.first);
    return out;
  }

  // The administrator's online right after his offline (simbringback.h).
  void BringBack(const std::string& resource) {
    const XBringBack b = m_bringBack.Draw(m_world.Clusters());
    if (b.at.empty() || !Acts(b.at)) return;
    m_fover.Online(true);
    m_group->Online(b.at, resource, b.atMaster);
    m_fover.Online(false);
  }

  // An administrator's request while a lost node's resources wait for
  // their restart (simgaprequest.h).
  void AskInGap(const std::string& at, const std::vector<std::string>& held, int64_t gap) {
    const XGapRequest r = m_gap.Draw(at, held, gap, m_world.Clusters());
    if (r.resource.empty()) return;
    m_world.Advance(r.after);
    if (!Acts(at)) return;
    m_accepted.erase(r.resource);
    if (r.destination.empty()) {
      m_mayBeNowhere[r.resource] = true;
      m_group->Offline(at, r.resource);
    } else {
      m_fover.Migrating(at, r.resource);
      m_group->Migrate(at, r.resource, at, r.destination, true);
    }
  }

  // One round of every answering cluster's periodic work, after a daemon
  // that came back has started.
  void Round() {
    for (auto it = m_restart.begin(); it != m_restart.end();)
      if (Acts(*it)) {
        m_group->Started(*it);
        it = m_restart.erase(it);
      } else {
        ++it;
      }
    for (const std::string& c : m_world.Clusters())
      if (Acts(c)) m_group->Refresh(c);
  }

  bool Changing() const {
    for (const std::string& c : m_world.Clusters()) {
      const XCluster& x = m_world.At(c);
      if (x.daemon != DAEMON_UP || x.unreadableUntil > m_world.Now()) return true;
      for (const auto& s : x.services)
        if (s.second.place == PLACE_LOADING || s.second.place == PLACE_UNLOADING) return true;
    }
    // A migration still listed while the group can talk is tried again at
    // the next look: not settled yet.
    if (!Calm()) return false;
    for (const std::string& c : m_world.Clusters()) {
      const XCluster& x = m_world.At(c);
      auto listed = x.directory.find(ZubMig::kUnderWayAttribute);
      if (listed != x.directory.end() && !listed->second.empty()) return true;
      for (const auto& held : x.underWayMemory)
        if (!held.second.empty()) return true;
    }
    return false;
  }

  // Two copies whose clusters talk, while a cluster that talks to one of
  // them lists in its directory the offline that one owes: that peer's
  // report reaches it at every round, and so its heal is due. Rounds that
  // one cluster's long work took whole (each daemon refreshes on its own
  // clock) are not the heal's rounds.
  bool HealDue() const {
    for (const std::string& r : m_world.Resources()) {
      const std::vector<std::string> holders = m_world.Holders(r);
      if (holders.size() != 2 || !m_world.Talks(holders[0], holders[1])) continue;
      for (const std::string& c : m_world.Clusters()) {
        auto owed = m_world.At(c).directory.find(ZubMig::kOwedAttribute);
        if (owed == m_world.At(c).directory.end()) continue;
        for (const std::string& value : owed->second)
          for (const std::string& source : holders)
            if (value.compare(0, r.size() + source.size() + 2, r + "\t" + source + "\t") == 0 &&
                m_world.Talks(c, source))
              return true;
      }
    }
    return false;
  }

  // A resource runs in two clusters that talk while some cluster's
  // directory takes no write: the debt that ends one copy may wait in a
  // node's local record until that directory takes it (and the master
  // reads it there), so the group has not settled.
  bool DebtHeldBack() const {
    bool failing = false;
    for (const std::string& c : m_world.Clusters()) failing = failing || m_world.At(c).directoryFails;
    if (!failing) return false;
    for (const std::string& r : m_world.Resources()) {
      const std::vector<std::string> holders = m_world.Holders(r);
      if (holders.size() == 2 && m_world.Talks(holders[0], holders[1])) return true;
    }
    return false;
  }

  // How often the clusters' services were asked for an online or offline.
  unsigned Asked() const {
    unsigned asked = 0;
    for (const std::string& c : m_world.Clusters())
      for (const auto& s : m_world.At(c).services) asked += s.second.asked;
    return asked;
  }

  // Settled once heals and fallbacks had their rounds with every daemon
  // answering (a daemon that comes back gets them as after a step), and a
  // whole round then ran with nothing asked of the services and nothing
  // loading or unloading after it. Each cluster's daemon refreshes on its
  // own clock: what came back or moved while another's work ran long in one
  // round is seen by every cluster's next refresh. Settled but for a heal
  // that is due, the group gets that many seconds more, all of them settled.
  void Settle() {
    const int64_t start = m_world.Now();
    int64_t answering = start;  // since when every round began with every daemon up; -1: not now
    int64_t due = -1;           // since when the group was settled but for a heal that is due
    while (m_world.Now() - start < kSettleLimit) {
      m_world.Advance(kRefreshSeconds);
      bool up = true;
      for (const std::string& c : m_world.Clusters()) up = up && m_world.At(c).daemon == DAEMON_UP;
      if (!up) answering = -1;
      else if (answering < 0) answering = m_world.Now();
      const unsigned asked = Asked();
      // A round counts only if nothing was changing when it began: a load
      // that ends mid-round was read as under way by the heals of that round.
      const bool quiet = !Changing();
      Round();
      // A daemon that ended during the round starts again: it gets its rounds.
      if (!m_restart.empty()) answering = -1;
      if (answering >= 0 && m_world.Now() - answering >= kSettleSeconds && Asked() == asked && quiet && !Changing() &&
          !DebtHeldBack()) {
        // A heal that is due gets its rounds, as a daemon that came back does.
        if (!HealDue() || (due >= 0 && m_world.Now() - due >= kSettleSeconds)) break;
        if (due < 0) due = m_world.Now();
      } else {
        // Not settled (a lost node's takeover under way, say): the heal could
        // not act on a copy that changes, so its seconds start again once the
        // group has settled once more.
        due = -1;
      }
    }
  }

  CSimWorld m_world;
  CSimFover m_fover;
  CSimSlowLoad m_slowLoad;
  CSimGapRequest m_gap;
  CSimBringBack m_bringBack;
  CSimRandom m_random;
  uint64_t m_seed;
  std::unique_ptr<CSimGroup> m_group;
  std::map<std::string, bool> m_mayBeNowhere;
  std::map<std::string, XAccepted> m_accepted;  // by resource, the last one not yet seen ended
  std::vector<std::string> m_restart;
};

}  // namespace

const std::vector<std::string>& GroupClusters() {
  static const std::vector<std::string> names{"c1", "c2", "c3"};
  return names;
}

const std::vector<std::string>& GroupResources() {
  static const std::vector<std::string> names{"R1", "R2"};
  return names;
}

XSimResult RunSequence(uint64_t seed, const GroupMaker& makeGroup, size_t steps) {
  CSequence sequence(seed, makeGroup);
  return sequence.Run(steps);
}

}  // namespace zubsim
