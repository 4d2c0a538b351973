// The engine's migration, heal, fallback and failover code run for the
// simulated group, one acting cluster at a time.
#include "simengine.h"

#include <stdio.h>
#include <string.h>
#include <sys/time.h>

#include <algorithm>
#include <cstdlib>
#include <future>
#include <memory>
#include <sstream>

#include "migration/clusterlist.h"
#include "migration/clusterops.h"
#include "migration/migratework.h"
#include "migration/owedoffline.h"
#include "migration/owedstore.h"
#include "resources/event.h"
#include "cluster/clusterservices.h"
#include "settings/enginesettings.h"
#include "simrun.h"
#include "status/statusinternal.h"
#include "zub/zuberror.h"
#include "zub/zubnames.h"
#include "zub/zubrecordops.h"
#include "zub/zublog.h"
#include "zubeng/migration.h"
#include "zubeng/registration.h"
#include "zubeng/resources.h"
#include "zubeng/settings.h"
#include "zubeng/workqueue.h"

namespace zubsim {

namespace {

// The one normal thread, and whether an entry runs while it is held.
thread_local bool tl_bNormal = false;
bool s_bGated = false;

// Runs last in the one normal thread: everything queued before it has run.
class CFence : public CWork {
 public:
  CFence() : CWork(99) {}
  const char* Name() const override { return "CFence"; }
  void Dump(void*) const override {}
  uint32_t DoWork() override {
    CSimTurns::MarkDriver();
    tl_bNormal = true;
    done.set_value();
    return 0;
  }
  std::promise<void> done;
};

// Holds the one normal thread while an entry of the engine queues work:
// what it queued starts only once the entry has returned, so the group
// changes on one thread at a time and a seed replays the same under load.
class CGate : public CWork {
 public:
  CGate() : CWork(50), m_open(std::make_shared<std::promise<void>>()) {}
  const char* Name() const override { return "CGate"; }
  void Dump(void*) const override {}
  uint32_t DoWork() override {
    std::shared_ptr<std::promise<void>> open = m_open;
    CSimTurns::MarkDriver();
    tl_bNormal = true;
    running.set_value();
    open->get_future().wait();
    return 0;
  }
  std::promise<void> running;
  std::shared_ptr<std::promise<void>> m_open;
};

_XZUBMIGRATEDATA Request(const std::string& resource, const std::string& source, const std::string& destination) {
  _XZUBMIGRATEDATA r;
  memset(&r, 0, sizeof r);
  r.qwSize = sizeof r;
  snprintf(r.szResource, sizeof r.szResource, "%s", resource.c_str());
  snprintf(r.szSource, sizeof r.szSource, "%s", source.c_str());
  snprintf(r.szDestination, sizeof r.szDestination, "%s", destination.c_str());
  return r;
}

// A digest of one log line, without the words that differ from run to run
// of a seed: paths (temporary names) and addresses ("0x" and more than 8
// hexadecimal digits).
uint64_t LineDigest(const std::string& cluster, int64_t now, const char* line) {
  constexpr uint64_t kPrime = 0x100000001b3ull;
  uint64_t h = 0xcbf29ce484222325ull;
  for (const unsigned char c : cluster + ' ' + std::to_string(now) + ' ') h = (h ^ c) * kPrime;
  for (const char* word = line; *word;) {
    const char* end = word;
    bool keep = true;
    uint64_t w = 0xcbf29ce484222325ull;
    for (; *end && *end != ' ' && *end != '\n'; ++end) {
      keep = keep && *end != '/';
      w = (w ^ static_cast<unsigned char>(*end)) * kPrime;
    }
    for (const char* x = strstr(word, "0x"); keep && x && x < end; x = strstr(x + 2, "0x"))
      keep = strspn(x + 2, "0123456789abcdefABCDEF") <= 8;
    if (end > word && keep) h = (h ^ w) * kPrime;
    word = *end ? end + 1 : end;
  }
  return h;
}

// Where the migrations of `resource` that some cluster lists under way
// (in its directory object or its daemons' own memory) are headed: their
// daemons finish them at their next look.
std::vector<std::string> ListedDestinations(CSimWorld& world, const std::string& resource) {
  std::vector<std::string> out;
  for (const std::string& c : world.Clusters()) {
    const XCluster& at = world.At(c);
    const auto listed = at.directory.find(ZubMig::kUnderWayAttribute);
    std::vector<std::string> values;
    if (listed != at.directory.end()) values = listed->second;
    for (const auto& node : at.underWayMemory) values.insert(values.end(), node.second.begin(), node.second.end());
    for (const std::string& value : values) {
      std::vector<std::string> f;
      if (ZubMig::SplitFields(value, 4, &f) && f[0] == resource && !f[2].empty()) out.push_back(f[2]);
    }
  }
  return out;
}

}  // namespace

bool CSimOwedStore::WritePending(const std::vector<ZubMig::XDebt>& debts) {
  if (m_ops.Dead()) return false;
  m_pending[{m_ops.Actor(), m_node}] = debts;
  return true;
}

std::vector<ZubMig::XDebt> CSimOwedStore::TakeOtherNodesPending() {
  std::vector<ZubMig::XDebt> out;
  out.swap(m_pending[{m_ops.Actor(), 1 - m_node}]);
  return out;
}

void CSimOwedStore::GiveBackOtherNodesPending(const std::vector<ZubMig::XDebt>& debts) {
  std::vector<ZubMig::XDebt>& kept = m_pending[{m_ops.Actor(), 1 - m_node}];
  kept.insert(kept.end(), debts.begin(), debts.end());
}

std::vector<ZubMig::XDebt> CSimOwedStore::ReadPending() {
  if (m_ops.Dead()) return {};
  return m_pending[{m_ops.Actor(), m_node}];
}

// The engine's own directory form, against the simulated directory object.
bool CSimUnderWayStore::Read(std::vector<ZubMig::XUnderWay>* list) {
  return ZubMig::DirectoryUnderWayStore().Read(list);
}

bool CSimUnderWayStore::Add(const ZubMig::XUnderWay& m) { return ZubMig::DirectoryUnderWayStore().Add(m); }

bool CSimUnderWayStore::Remove(const ZubMig::XUnderWay& m) { return ZubMig::DirectoryUnderWayStore().Remove(m); }

bool CSimUnderWayStore::Node(int* node, uint32_t* members) {
  *node = m_node;
  *members = 3;
  return true;
}

void CSimClock::SleepOneSecond() {
  if (CSimTurns::OnWorker()) {
    m_turns.WorkerSleep();
  } else if (m_ops.Ended()) {
    // The work of a daemon that has ended goes on here only because one
    // engine plays every daemon: it would have ended with its daemon, so
    // its waits hold no one up. It sees its own clock run.
    ++m_ghostSeconds;
  } else {
    m_world.Advance(1);
  }
}

void CSimClock::Now(struct timeval* now) {
  now->tv_sec = 1000000 + m_world.Now() + (m_ops.Ended() ? m_ghostSeconds : 0);
  now->tv_usec = 0;
}

bool CEngineGroup::SetUpProcess() {
  g_cxSettings.SetStringSetting("initialNormalThreads", "1");
  // Priority threads enough for an online's item and its pushes, kept.
  g_cxSettings.SetStringSetting("initialPriorityThreads", "4");
  g_cxSettings.SetStringSetting("minimumPriorityThreads", "4");
  g_cxSettings.SetStringSetting("resourceOnlineTimeout", "300");
  g_cxSettings.SetStringSetting("resourceOfflineTimeout", "300");
  g_cxWorkQueue.Init();
  // The engine knows the group's resources as enabled, preferring the clusters in order.
  CStatusLock lock(g_cxStatus);
  for (const std::string& name : GroupResources()) {
    _XZUBRESOURCE* r = ZUBLIB_AllocResource();
    snprintf(r->szName, sizeof r->szName, "%s", name.c_str());
    r->dwFlags = ZUB_RESOURCE_ENABLED;
    _XZUBRESOURCEPEER* last = nullptr;
    uint32_t preference = 0;
    // The first resource prefers the clusters in group order, the others
    // the last cluster before the second: a failover's destination is then
    // not always the cluster that elects itself master.
    std::vector<std::string> order = GroupClusters();
    if (name != GroupResources().front()) std::swap(order[1], order.back());
    for (const std::string& cluster : order) {
      _XZUBRESOURCEPEER* peer = ZUBLIB_AllocResourcePeer();
      snprintf(peer->szName, sizeof peer->szName, "%s", cluster.c_str());
      peer->dwPreference = preference++;
      if (last) last->pNext = peer;  // packed records: assigned through the member
      else r->pPeers = peer;
      last = peer;
    }
    g_cxStatus.AddResource(r);
    ZUBLIB_FreeResource(r, 1);
  }
  lock.Unlock();
  int enabled = 0;
  return ZUBENG_IsZubEnabled(GroupResources().front().c_str(), &enabled) == ERR_SUCCESS && enabled;
}

CEngineGroup::CEngineGroup(CSimWorld& world)
    : m_world(world), m_turns(world), m_clock(world, m_turns, m_ops), m_ops(world), m_failover(world),
      m_directory(world, m_ops), m_store(world, m_ops), m_underway(world, m_ops), m_services(world, m_ops, m_turns),
      m_peers(world, m_ops, [this](const std::string& cluster, bool atMaster, const std::function<void()>& work) {
        Play(cluster, atMaster, work);
      }),
      m_fresh(world),
      m_ownStarts(world),
      m_callers(world),
      m_told(world),
      m_beside(world, m_peers),
      m_races(world.Seed()),
      m_claimants(world),
      m_sides(world.Seed()),
      m_reportLoss(world, world.Seed()),
      m_watchdog(world.Seed()),
      m_lostLoad(world, world.Seed()) {
  // This thread asks; the engine's priority work items take turns on the
  // clock against the simulated services, which tell its watch each second.
  CSimTurns::MarkDriver();
  ZubClu::SetServices(&m_services);
  CEvent::SetClock(&m_clock);
  g_cxStatus.SetClock(&m_clock);
  m_turns.SetEachSecond([this] {
    m_services.Deliver();
    RaceSecond();
  });
  m_turns.SetDriverDue([this] { return !m_racing && m_race.when >= 0 && m_world.Now() + 1 >= m_race.when; });
  m_services.SetBeforeStart(
      [this](const std::string& cluster, const std::string& resource) { BeforeStart(cluster, resource); });
  ZubMig::SetClusterObject(&m_directory);
  // The other node of the acting cluster writes the debts and payments its
  // local record keeps (one value each, as its daemon does) while this node
  // is between its read of the list and its write: what this node writes
  // must leave them as they are.
  m_directory.SetAfterRead([this](const char* attribute) {
    if (strcmp(attribute, ZubMig::kOwedAttribute) != 0 || m_ops.Dead()) return;
    if (!m_store.HoldsPending(m_ops.Actor(), 1 - m_store.Node()) || !m_world.Strikes(50)) return;
    std::vector<ZubMig::XDebt> kept;
    for (const ZubMig::XDebt& d : m_store.TakeOtherNodesPending())
      if (!(d.paid ? ZubMig::DirectoryOwedStore().RemoveStored(d) : ZubMig::DirectoryOwedStore().AddStored(d)))
        kept.push_back(d);
    m_store.GiveBackOtherNodesPending(kept);
  });
  ZUBLIB_SetLogHook(&CEngineGroup::Hook, this);
  CMigrateWork::SetClock(&m_clock);
  ZubMig::SetOps(&m_ops);
  m_ops.SetYield([this] {
    ServeSideBySide();
    Interject();
  });
  m_ops.SetSleep([this] { m_clock.SleepOneSecond(); });
  m_ops.SetHeldLost(
      [this](const std::string& actor, const std::string& cluster) { return m_failover.HeldLost(actor, cluster); });
  // A cluster asked through its object manager answers through its engine,
  // the master node acting here through its own entries; the transport
  // and the object manager's lead are the peers' side's.
  m_ops.SetRead([this](const std::string& cluster, const char* resource, std::vector<ZubMig::XResourcePlace>* places,
                       std::string* why) {
    const std::string asker = m_ops.Actor();
    const int64_t asked = m_world.Now();
    bool answered = false;
    if (!SideBySide(cluster, resource, places, why, &answered)) answered = m_peers.Read(cluster, resource, places, why);
    if (answered) {
      m_fresh.Answered(asker, cluster, resource, asked, *places);
      m_ownStarts.Answered(asker, cluster, *places);
      m_told.Answered(asker, cluster, resource, asked, *places);
    }
    // (Not answered: the unanswered hook below hears it.)
    return answered;
  });
  m_ops.SetUnanswered(
      [this](const std::string& cluster, const char* resource) { m_told.Unanswered(m_ops.Actor(), cluster, resource); });
  m_peers.SetMeanwhile([this] {
    if (m_meanwhile.kind == STEP_WAIT) return;
    m_meanwhile.call = 1;
    Interject();
  });
  auto provider = [this](const std::string& resource) {
    return [this, resource](const std::string& cluster, bool atMaster) {
      return ProviderOnline(cluster, resource, atMaster);
    };
  };
  m_ops.SetPeerOnline([this, provider](const std::string& cluster, const std::string& resource) {
    if (cluster == m_acting && m_atMaster) return ProviderOnline(cluster, resource);
    return m_peers.Call([&] { return m_peers.Deliver(cluster, resource, false, provider(resource)); });
  });
  m_ops.SetHanded([this, provider](const std::string& cluster, const std::string& resource) {
    return m_peers.Call([&] { return m_peers.Deliver(cluster, resource, true, provider(resource)); });
  });
  m_ops.SetPeerOffline([this](const std::string& cluster, const std::string& resource) {
    return ProviderOffline(cluster, resource);
  });
  // Each node's cache knows where the resources ran as the sequence begins, as the clusters' caches do.
  for (const std::string& c : m_world.Clusters())
    for (const std::string& r : m_world.Resources())
      for (int node : {0, 1}) m_statusRecords.Seed(c, node, r, m_world.At(c).cache[r]);
  ZubMig::SetOwedStore(&m_store);
  ZubMig::ForgetOwedOfflines();
  ZubMig::SetUnderWayStore(&m_underway);
  ZubMig::ForgetUnderWayInMemory();
  g_bMember.store(1);
  g_bMaster.store(1);
}

CEngineGroup::~CEngineGroup() {
  ZubMig::ForgetOwedOfflines();
  ZubMig::SetOwedStore(nullptr);
  ZubMig::SetClusterObject(nullptr);
  ZubMig::SetUnderWayStore(nullptr);
  ZubMig::ForgetUnderWayInMemory();
  ZubMig::SetOps(nullptr);
  CMigrateWork::SetClock(nullptr);
  CEvent::SetClock(nullptr);
  g_cxStatus.SetClock(nullptr);
  ZubClu::SetServices(nullptr);
  g_bMaster.store(0);
  g_bMember.store(0);
  g_strClusterName.Clear();
  ZUBLIB_SetLogHook(nullptr, nullptr);
}

void CEngineGroup::Hook(int, const char* line, void* context) {
  // The log serialises its hook: a work item that has just started may log
  // beside the thread that queued it.
  auto* self = static_cast<CEngineGroup*>(context);
  self->m_log.push_back("    [" + self->m_acting + " t=" + std::to_string(self->m_world.Now()) + "] " + line);
  self->m_logDigest += LineDigest(self->m_acting, self->m_world.Now(), line);
  self->m_refusals.Heard(line, self->m_world.Now());
  self->m_lostLoad.Heard(line);
  // The caller's answer to a migration, as the entry logs it.
  // A name may be empty (a source left to the engine), which a scan set cannot match.
  static const char kPrefix[] = "Resource(647.r862): Migrating resource '";
  if (strncmp(line, kPrefix, sizeof kPrefix - 1) != 0) return;
  std::vector<std::string> names;
  const char* p = line + sizeof kPrefix - 1;
  for (const char* sep : {"' from '", "' to '", "':  Status "}) {
    const char* end = strstr(p, sep);
    if (!end) return;
    names.emplace_back(p, end);
    p = end + strlen(sep);
  }
  if (atoi(p) != 0 || *p != '0') return;
  // A daemon that has ended answers no one: its caller got no success.
  if (self->m_ops.Dead()) return;
  // A source left to the engine is where the resource runs as it accepts.
  const auto asked = self->m_asked.find(names[0]);
  const std::vector<std::string> holders =
      asked != self->m_asked.end() ? asked->second : self->m_world.Holders(names[0]);
  if (names[1].empty() && holders.size() == 1) names[1] = holders[0];
  self->m_accepted.push_back({names[0], names[1], names[2], holders.size(), ListedDestinations(self->m_world, names[0]), ""});
}

std::vector<XAccepted> CEngineGroup::Accepted() {
  std::vector<XAccepted> out;
  out.swap(m_accepted);
  return out;
}

void CEngineGroup::NewStep() {
  m_peers.NewStep();
  if (!getenv("ZUB_SIM_FULL_LOG")) m_log.clear();
}

std::string CEngineGroup::Trace() const {
  std::string out = m_peers.Describe() + "  the engine's log of the last step:\n";
  for (const std::string& line : m_log) out += line + "\n";
  return out;
}

void CEngineGroup::Gated(const std::function<void()>& entry) {
  // Asked from within a request (another node's meanwhile), or by the
  // normal thread's own work: the queue runs what it queues after it.
  if (s_bGated || tl_bNormal) {
    entry();
    return;
  }
  auto* gate = new CGate;
  std::future<void> running = gate->running.get_future();
  const std::shared_ptr<std::promise<void>> open = gate->m_open;
  if (g_cxWorkQueue.AddWork(gate)) {
    running.wait();
    s_bGated = true;
    entry();
    s_bGated = false;
    open->set_value();
  } else {
    gate->Destroy(true);
    entry();
  }
  Drain();
}

void CEngineGroup::Drain() {
  auto* fence = new CFence;
  std::future<void> done = fence->done.get_future();
  if (!g_cxWorkQueue.AddWork(fence)) {
    fence->Destroy(true);
    return;
  }
  done.wait();
}

void CEngineGroup::Become(const std::string& cluster, bool atMaster) {
  TakeUp(cluster, atMaster);
  // What its services did meanwhile.
  m_services.Hear();
}

void CEngineGroup::TakeUp(const std::string& cluster, bool atMaster) {
  m_acting = cluster;
  m_atMaster = atMaster;
  m_ops.Act(cluster);
  const int master = m_world.At(cluster).master;
  m_underway.PlayNode(atMaster ? master : 1 - master);
  m_store.PlayNode(atMaster ? master : 1 - master);
  m_services.PlayNode(atMaster ? master : 1 - master);
  m_node = atMaster ? master : 1 - master;
  LoadUnderWayMemory();
  g_bMaster.store(atMaster ? 1 : 0);
  g_strClusterName.Set(cluster.c_str());
  // Its engine's busy flags and claims, and its status cache's places.
  m_statusRecords.Load(cluster, m_node, m_world.Resources());
  for (const std::string& r : m_world.Resources()) {
    g_cxStatus.ClearBusyFlag(r.c_str());
    const std::pair<bool, bool> f = m_world.At(cluster).flags[m_node][r];
    if (f.first) g_cxStatus.SetBusyFlag(r.c_str());
    if (f.second) g_cxStatus.SetClaim(r.c_str(), true);
  }
  // The owed offlines: the node's memory is this cluster's directory object
  // and the node's local record, as a daemon that starts takes them up.
  ZubMig::DropOwedOfflinesInMemory();
  ZUBENG_LoadOwedOfflines();
}

void CEngineGroup::LoadUnderWayMemory() {
  XCluster& c = m_world.At(m_acting);
  m_nodeEnds = c.daemonEnds[m_node];
  std::vector<ZubMig::XUnderWay> held;
  for (const std::string& value : c.underWayMemory[m_node]) {
    std::istringstream in(value);
    ZubMig::XUnderWay m;
    std::getline(in, m.resource, '\t');
    std::getline(in, m.source, '\t');
    std::getline(in, m.destination, '\t');
    in >> m.node;
    held.push_back(m);
  }
  ZubMig::SetUnstoredUnderWay(held);
  m_retries.Load(m_acting, m_node, m_nodeEnds);
  auto permits = m_permits.find({m_acting, m_node});
  if (permits != m_permits.end()) {
    if (permits->second.first == m_nodeEnds) ZubMig::PutPermitMemory(std::move(permits->second.second));
    m_permits.erase(permits);
  }
}

void CEngineGroup::SaveUnderWayMemory() {
  m_retries.Save(m_acting, m_node, m_nodeEnds);
  // A daemon that ended while the engine played it took its permits along.
  ZubMig::XPermitMemory permits = ZubMig::TakePermitMemory();
  if (!permits.empty() && !m_ops.Dead() && m_world.At(m_acting).daemonEnds[m_node] == m_nodeEnds)
    m_permits[{m_acting, m_node}] = {m_nodeEnds, std::move(permits)};
  XCluster& c = m_world.At(m_acting);
  // A daemon that ended while the engine played it took its memory along.
  if (c.daemonEnds[m_node] != m_nodeEnds) return;
  std::vector<std::string>& values = c.underWayMemory[m_node];
  values.clear();
  for (const ZubMig::XUnderWay& m : ZubMig::UnstoredUnderWay())
    values.push_back(m.resource + '\t' + m.source + '\t' + m.destination + '\t' + std::to_string(m.node));
}

void CEngineGroup::Leave() {
  SaveUnderWayMemory();
  std::set<XOwed> owed;
  for (const std::string& line : ZubMig::OwedOfflines()) {
    std::istringstream in(line);
    XOwed o;
    in >> o.resource >> o.source >> o.destination;
    owed.insert(o);
  }
  // What the peers read is the master node's memory; the other node's is its own.
  if (m_atMaster) m_world.At(m_acting).owed = owed;
  for (const std::string& r : m_world.Resources()) {
    bool busy = false, claim = false;
    g_cxStatus.CheckBusyFlag(r.c_str(), busy);
    g_cxStatus.CheckClaim(r.c_str(), claim);
    // A daemon that ended takes its flags along.
    if (m_ops.Dead()) busy = claim = false;
    m_world.At(m_acting).flags[m_node][r] = {busy, claim};
  }
  m_statusRecords.Save(m_acting, m_node, m_world.Resources());
}

void CEngineGroup::Run(_XZUBMIGRATEDATA request) {
  // The engine's entry resolves the request against the live group and
  // queues the migration; the work queue runs it.
  for (const std::string& r : m_world.Resources()) m_asked[r] = m_world.Holders(r);
  Gated([&] { ZUBLIB_MigrateResource(&request); });
  m_asked.clear();
}

void CEngineGroup::Migrate(const std::string& actor, const std::string& resource, const std::string& source,
                           const std::string& destination, bool atMaster) {
  const CSimTold::CRequest request(m_told);
  Become(actor, atMaster);
  // "*" too goes through the entry, which takes every resource in turn.
  Run(Request(resource, source, destination));
  Leave();
}

size_t CEngineGroup::Talks(const std::string& cluster) const {
  size_t talks = 0;
  for (const std::string& c : m_world.Clusters())
    talks += c == cluster || m_world.Talks(cluster, c) ? 1 : 0;
  return talks;
}

void CEngineGroup::Play(const std::string& cluster, bool atMaster, const std::function<void()>& work) {
  const CSimOps::XActing caller = m_ops.Acting();
  const std::string acting = m_acting;
  const bool callerAtMaster = m_atMaster;
  Leave();
  // The caller's memory of its debts goes back as it was: a heal of its own
  // may be under way.
  const std::shared_ptr<ZubMig::XOwedMemory> debts = ZubMig::TakeOwedMemory();
  Become(cluster, atMaster);
  work();
  Leave();
  TakeUp(acting, callerAtMaster);
  ZubMig::PutOwedMemory(debts);
  m_services.Hear();
  m_ops.Resume(caller);
}

uint32_t CEngineGroup::ProviderOnline(const std::string& cluster, const std::string& resource, bool atMaster) {
  return Provider(cluster, resource, true, atMaster);
}

uint32_t CEngineGroup::ProviderOffline(const std::string& cluster, const std::string& resource) {
  return Provider(cluster, resource, false, true);
}

uint32_t CEngineGroup::Provider(const std::string& cluster, const std::string& resource, bool online, bool atMaster) {
  // The engine plays the asked cluster for the length of its provider's
  // work, then goes back to the caller's work where it left it.
  const CSimOps::XActing caller = m_ops.Acting();
  const std::string acting = m_acting;
  const bool callerAtMaster = m_atMaster;
  const XOnlineAsked outer = m_online;
  const XRace outerRace = m_race;
  const int callerNodeEnds = m_nodeEnds;
  Leave();
  Become(cluster, atMaster);
  m_race = online && !m_racing ? m_races.Draw(cluster, resource, m_world.Clusters()) : XRace();
  if (online) {
    m_online.cluster = cluster;
    m_online.talked.clear();
    for (const std::string& c : m_world.Clusters())
      if (c == cluster || m_world.Talks(cluster, c)) m_online.talked.push_back(c);
    m_online.talks = m_online.talked.size();
    m_online.generation = ++m_onlines;
    m_online.began = m_world.Now();
    m_online.asker = acting;
    m_online.request = m_told.Request();
    // Not beside another request of it (a race, one asked meanwhile): a
    // daemon without the loss's marks would mislead that one's check too.
    m_lostLoad.Asked(cluster, resource, acting != cluster && m_race.at.empty() && m_meanwhile.kind == STEP_WAIT);
    FollowTalks(m_online.generation);
  }
  // The entry takes the busy flag (an online its claim and the group's
  // check) and queues the work item, which runs against the services until
  // the resource is where it was asked to be, or its wait ends.
  // (A daemon that ended while the engine took it up answers nothing.)
  // Its answer's time is the entry's own: what the entry queued waits for it.
  const CSimTurns::CAsking asking(m_turns);
  const std::string outerEntry = m_entry;
  const bool outerSided = m_entrySided;
  const int64_t outerAt = m_entryAt;
  if (online) {
    m_entryAt = m_world.Now();
    m_callers.Asking(cluster, resource);
    m_claimants.Asking(cluster, resource);
    m_entry = cluster;
    m_entrySided = false;
  } else {
    m_claimants.OfflineAsked(resource);
  }
  uint32_t rc = m_ops.Dead() ? ERR_CIM_CLIENT : ZUBENG_ResourceControl(resource.c_str(), online ? 1 : 0, nullptr);
  m_entry = outerEntry;
  m_entrySided = outerSided;
  m_entryAt = outerAt;
  if (online) {
    m_callers.Answered(cluster, resource);
    m_claimants.Answered(cluster, resource, rc);
  }
  // The accepted offline ends its daemon's marks of a lost node, as the entry does the engine's.
  if (rc == ERR_SUCCESS && !online && !m_ops.Dead()) m_world.At(cluster).takeover->OfflineAccepted(resource.c_str());
  // An offline that ended there may meet its script's online once the asker
  // has seen it offline (its next call into the group) and goes on (simwatchdog.h).
  const bool restart = rc == ERR_SUCCESS && !online && m_meanwhile.kind == STEP_WAIT;
  if (!m_race.at.empty()) {
    m_race.when = m_world.Now() + m_race.after;
    m_race.asked = RaceAsked(cluster, resource);
  }
  m_turns.RunUntilDone();
  if (online) m_callers.Ended(cluster, resource);
  m_race = outerRace;
  // A daemon that ended meanwhile gave no answer.
  if (rc == ERR_SUCCESS && m_ops.Dead()) rc = ERR_CIM_CLIENT;
  // An offline its caller heard accepted, its work item ended: the
  // services must not start the resource again on their own.
  if (rc == ERR_SUCCESS && !online)
    for (auto& s : m_world.At(cluster).services)
      if (zub::SameName(s.first.c_str(), resource.c_str())) ++s.second.offlined;
  if (restart && rc == ERR_SUCCESS && m_world.Local(cluster, resource) == READ_OFFLINE &&
      m_watchdog.Restarts(cluster, resource)) {
    m_meanwhile = {STEP_ONLINE, cluster, resource, true, 2};
    m_log.push_back("    [sim t=" + std::to_string(m_world.Now()) + "] a script at " + cluster + " asks for " +
                    resource + "'s online once the offline " + acting + " asked has ended there");
  }
  m_online = outer;
  if (!outer.cluster.empty()) FollowTalks(outer.generation);
  Leave();
  Become(acting, callerAtMaster);
  // The caller's daemon may have ended meanwhile: what it kept went with it.
  m_nodeEnds = callerNodeEnds;
  m_ops.Resume(caller);
  return rc;
}

void CEngineGroup::FollowTalks(uint64_t generation) {
  // Each second of the online: a cluster it stopped talking to, if only for
  // a while, was not there all along (a frozen daemon, a cut that healed).
  m_world.Later(1, [this, generation] {
    if (m_online.generation != generation) return;
    std::vector<std::string>& talked = m_online.talked;
    talked.erase(std::remove_if(talked.begin(), talked.end(),
                                [&](const std::string& c) {
                                  return c != m_online.cluster && !m_world.Talks(m_online.cluster, c);
                                }),
                 talked.end());
    FollowTalks(generation);
  });
}

void CEngineGroup::BeforeStart(const std::string& cluster, const std::string& resource) {
  m_fresh.Starting(cluster, resource, m_services.AskedAt());
  m_callers.Starting(cluster, resource);
  // A new copy starts only on the side of most of the group (as it was
  // when the check began and still is: a cut in between is no fault).
  const std::vector<std::string> none;
  const std::vector<std::string>& before = m_online.cluster == cluster ? m_online.talked : none;
  const size_t talks = Talks(cluster);
  const size_t talksBefore = m_online.cluster == cluster ? m_online.talks : 0;
  if (std::max(talks, talksBefore) * 2 <= m_world.Clusters().size())
    m_world.Broke(resource + " was started at " + cluster + ", which could talk to " + std::to_string(talks) +
                  " of the group's " + std::to_string(m_world.Clusters().size()) + " clusters");
  // Nor beside a copy at a cluster it could talk to all along.
  // A cluster that answered it cannot read its services may run it, unless
  // its daemon was starting it itself then (simownstart.h).
  for (const std::string& c : m_world.Holders(resource))
    if (c != cluster && m_world.Talks(cluster, c) && std::find(before.begin(), before.end(), c) != before.end() &&
        (!m_peers.AnsweredUnknown(cluster, c, resource, m_online.began) ||
         m_ownStarts.HidStart(cluster, c, resource, m_online.began)))
      m_world.Broke(resource + " was started at " + cluster + " while it ran at " + c + ", which it could talk to");
  // Nor where its asker was just told a copy runs (simtold.h).
  if (m_online.cluster == cluster && m_online.asker != cluster)
    m_world.Broke(m_told.Judge(m_online.asker, m_online.request, cluster, resource, m_online.began));
  // Nor beside a copy that ran since before the reads' bound (simbeside.h).
  m_world.Broke(m_beside.Judge(cluster, resource, m_online.cluster == cluster ? m_online.began : m_world.Now()));
  m_ownStarts.Starting(cluster, resource, m_node);
}

void CEngineGroup::Meanwhile(EStepKind kind, const std::string& actor, const std::string& resource, bool atMaster,
                             int call) {
  m_meanwhile = {kind, actor, resource, atMaster, call};
}

void CEngineGroup::Interject() {
  // Not while a work item of the acting cluster runs: the watch, the busy
  // flags and the start's permits of the one engine are that cluster's
  // until it ends. The request comes at the next call after it.
  if (m_meanwhile.kind == STEP_WAIT || CSimTurns::OnWorker() || g_cxWorkQueue.PriorityItems() != 0) return;
  if (--m_meanwhile.call > 0) return;
  const XMeanwhile m = m_meanwhile;
  m_meanwhile = XMeanwhile();
  // The other request runs to its end between two calls of this one; then
  // this one goes on as the cluster it was.
  const CSimOps::XActing caller = m_ops.Acting();
  const std::string acting = m_acting;
  const bool atMaster = m_atMaster;
  const int callerNodeEnds = m_nodeEnds;
  Leave();
  if (m_world.At(m.actor).daemon == DAEMON_UP) {
    if (m.kind == STEP_ONLINE) OtherOnline(m.actor, m.resource, m.atMaster);
    else Offline(m.actor, m.resource);
  }
  Become(acting, atMaster);
  m_nodeEnds = callerNodeEnds;
  m_ops.Resume(caller);
}

void CEngineGroup::Online(const std::string& actor, const std::string& resource, bool atMaster) {
  const CSimTold::CRequest request(m_told);
  Become(actor, atMaster);
  // The administrator's online reaches the cluster's provider.
  const bool outer = m_refusals.Administrator(true);
  Gated([&] { ProviderOnline(actor, resource, atMaster); });
  m_refusals.Administrator(outer);
  Leave();
}

void CEngineGroup::OtherOnline(const std::string& cluster, const std::string& resource, bool atMaster) {
  const unsigned asked = RaceAsked(cluster, resource);
  Online(cluster, resource, atMaster);
  if (RaceAsked(cluster, resource) == asked) return;
  // A migration under way whose entry has not yet accepted it is accepted
  // beside this copy, as beside one that ran when it was asked.
  auto holders = m_asked.find(resource);
  if (holders != m_asked.end() && m_world.Local(cluster, resource) != READ_OFFLINE &&
      std::find(holders->second.begin(), holders->second.end(), cluster) == holders->second.end())
    holders->second.push_back(cluster);
  XAccepted started;
  started.resource = resource;
  started.startedAt = cluster;
  m_accepted.push_back(started);
}

void CEngineGroup::Offline(const std::string& actor, const std::string& resource) {
  const CSimTold::CRequest request(m_told);
  Become(actor);
  Gated([&] { m_ops.Offline(actor.c_str(), resource.c_str()); });
  Leave();
}

void CEngineGroup::FailoverRound(const std::string& actor) {
  const CSimTold::CRequest request(m_told);
  Become(actor);
  // The rules' requests ("*" off each unhealthy cluster) and the retries of
  // those that did not land run on the work queue, as in the daemon.
  for (const std::string& r : m_world.Resources()) m_asked[r] = m_world.Holders(r);
  Gated([&] { m_failover.Round(actor); });
  m_asked.clear();
  Leave();
}

void CEngineGroup::Refresh(const std::string& actor) {
  const CSimTold::CRequest request(m_told);
  XCluster& me = m_world.At(actor);
  // The cluster's own records are written again from its services at every
  // refresh (one its directory refuses waits for the next); its cache follows
  // what it can ask.
  for (const std::string& r : m_world.Resources()) {
    const bool runs = m_world.Local(actor, r) != READ_OFFLINE;
    m_world.WriteRecord(actor, r, runs);
    std::string place;
    for (const std::string& c : m_world.Clusters()) {
      const ERead read = m_world.Read(actor, c, r);
      if ((read == READ_RUNNING || read == READ_CHANGING) && place.empty()) place = c;
    }
    std::string& cached = me.cache[r];
    if (!place.empty() || (!cached.empty() && m_world.Read(actor, cached, r) != READ_UNREACHABLE)) cached = place;
    // The nodes' status caches follow as their refresh does.
    for (int node : {0, 1}) m_statusRecords.Seed(actor, node, r, cached);
  }
  // Migrations under way that no daemon runs any more, or that a daemon
  // keeps itself: the master's look, then the other node's (whose daemon
  // may be the one that started again).
  if (!me.directory[ZubMig::kUnderWayAttribute].empty() || !me.underWayMemory[0].empty() ||
      !me.underWayMemory[1].empty()) {
    Become(actor);
    Gated([] { ZUBENG_ResumeMigrations(); });
    SaveUnderWayMemory();
    m_statusRecords.Save(actor, m_node, m_world.Resources());
    m_underway.PlayNode(1 - me.master);
    m_store.PlayNode(1 - me.master);
    m_services.PlayNode(1 - me.master);
    m_node = 1 - me.master;
    LoadUnderWayMemory();
    m_statusRecords.Load(actor, m_node, m_world.Resources());
    g_bMaster.store(0);
    Gated([] { ZUBENG_ResumeMigrations(); });
    Leave();
  }
  // The peers' reports reach both nodes' daemons: an owed offline whose
  // source reports the resource primary is asked for at the master node,
  // and what a directory did not take yet is written again at either.
  auto reports = [&] {
    for (const std::string& peer : m_world.Clusters()) {
      if (peer == actor || !m_world.Talks(actor, peer) || !m_peers.ServicesReadable(peer)) continue;
      std::vector<std::string> primary;
      for (const std::string& r : m_world.Resources())
        if (m_world.Local(peer, r) == READ_RUNNING) primary.push_back(r);
      if (primary.empty()) continue;
      const std::string lost = m_reportLoss.Reporting(actor, peer, primary);
      if (!lost.empty()) m_log.push_back("    [sim t=" + std::to_string(m_world.Now()) + "] " + lost);
      ZUBENG_PeerReportsPrimary(peer.c_str(), primary);
    }
  };
  if (m_store.HoldsPending(actor, 1 - me.master)) {
    Become(actor, false);
    reports();
    Leave();
    // The cluster's debts as its master node holds them.
    Become(actor);
    Leave();
  }
  // A node that became master holds in memory what its local record keeps.
  if (me.owed.empty() && me.directory[ZubMig::kOwedAttribute].empty() && !m_store.HoldsPending(actor, me.master))
    return;
  Become(actor);
  Gated(reports);
  Leave();
}

void CEngineGroup::Started(const std::string&) {
  // The owed offlines are the cluster's (its directory object): a new
  // master node or a restarted daemon takes them up as they are.
}

}  // namespace zubsim
