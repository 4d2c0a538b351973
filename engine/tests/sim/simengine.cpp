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

// Runs last in the one normal thread: everything queued before it has run.
class CFence : public CWork {
 public:
  CFence() : CWork(99) {}
  const char* Name() const override { return "CFence"; }
  void Dump(void*) const override {}
  uint32_t DoWork() override {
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

void CSimClock::Now(struct timeval* now) {
  now->tv_sec = 1000000 + m_world.Now();
  now->tv_usec = 0;
}

bool CEngineGroup::SetUpProcess() {
  g_cxSettings.SetStringSetting("initialNormalThreads", "1");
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
    : m_world(world), m_clock(world), m_ops(world), m_failover(world), m_directory(world, m_ops),
      m_store(world, m_ops), m_underway(world, m_ops),
      m_peers(world, m_ops, [this](const std::string& cluster, bool atMaster, const std::function<void()>& work) {
        Play(cluster, atMaster, work);
      }) {
  ZubMig::SetClusterObject(&m_directory);
  // The other node of the acting cluster writes the debts its local record
  // keeps (one value each, as its daemon does) while this node is between
  // its read of the list and its write: what this node writes must leave
  // them in.
  m_directory.SetAfterRead([this](const char* attribute) {
    if (strcmp(attribute, ZubMig::kOwedAttribute) != 0 || m_ops.Dead()) return;
    if (!m_store.HoldsPending(m_ops.Actor(), 1 - m_store.Node()) || !m_world.Strikes(50)) return;
    std::vector<ZubMig::XDebt> kept;
    for (const ZubMig::XDebt& d : m_store.TakeOtherNodesPending())
      if (!ZubMig::DirectoryOwedStore().AddStored(d)) kept.push_back(d);
    m_store.GiveBackOtherNodesPending(kept);
  });
  ZUBLIB_SetLogHook(&CEngineGroup::Hook, this);
  CMigrateWork::SetClock(&m_clock);
  ZubMig::SetOps(&m_ops);
  m_ops.SetYield([this] { Interject(); });
  m_ops.SetHeldLost(
      [this](const std::string& actor, const std::string& cluster) { return m_failover.HeldLost(actor, cluster); });
  // A cluster asked through its object manager answers through its engine,
  // the master node acting here through its own entries; the transport
  // and the object manager's lead are the peers' side's.
  m_ops.SetRead([this](const std::string& cluster, const char* resource, std::vector<ZubMig::XResourcePlace>* places,
                       std::string* why) { return m_peers.Read(cluster, resource, places, why); });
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
  g_bMaster.store(0);
  g_bMember.store(0);
  g_strClusterName.Clear();
  ZUBLIB_SetLogHook(nullptr, nullptr);
}

void CEngineGroup::Hook(int, const char* line, void* context) {
  auto* self = static_cast<CEngineGroup*>(context);
  self->m_log.push_back("    [" + self->m_acting + " t=" + std::to_string(self->m_world.Now()) + "] " + line);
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
  // A source left to the engine is where the resource runs as it accepts.
  const auto asked = self->m_asked.find(names[0]);
  const std::vector<std::string> holders =
      asked != self->m_asked.end() ? asked->second : self->m_world.Holders(names[0]);
  if (names[1].empty() && holders.size() == 1) names[1] = holders[0];
  self->m_accepted.push_back({names[0], names[1], names[2], holders.size()});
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
  auto* gate = new CGate;
  std::future<void> running = gate->running.get_future();
  const std::shared_ptr<std::promise<void>> open = gate->m_open;
  if (g_cxWorkQueue.AddWork(gate)) {
    running.wait();
    entry();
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
  m_acting = cluster;
  m_atMaster = atMaster;
  m_ops.Act(cluster);
  const int master = m_world.At(cluster).master;
  m_underway.PlayNode(atMaster ? master : 1 - master);
  m_store.PlayNode(atMaster ? master : 1 - master);
  m_node = atMaster ? master : 1 - master;
  LoadUnderWayMemory();
  g_bMaster.store(atMaster ? 1 : 0);
  g_strClusterName.Set(cluster.c_str());
  // Its engine's busy flags and claims.
  for (const std::string& r : m_world.Resources()) {
    g_cxStatus.ClearBusyFlag(r.c_str());
    const std::pair<bool, bool> f = (atMaster ? m_world.At(cluster).flags : m_otherNodeFlags[cluster])[r];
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
}

void CEngineGroup::SaveUnderWayMemory() {
  m_retries.Save(m_acting, m_node, m_nodeEnds);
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
    (m_atMaster ? m_world.At(m_acting).flags : m_otherNodeFlags[m_acting])[r] = {busy, claim};
  }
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
  Become(acting, callerAtMaster);
  ZubMig::PutOwedMemory(debts);
  m_ops.Resume(caller);
}

uint32_t CEngineGroup::ProviderOnline(const std::string& cluster, const std::string& resource, bool atMaster) {
  // The engine plays the asked cluster for the length of its provider's
  // work, then goes back to the caller's work where it left it.
  const CSimOps::XActing caller = m_ops.Acting();
  const std::string acting = m_acting;
  const bool callerAtMaster = m_atMaster;
  Leave();
  Become(cluster, atMaster);
  // The engine's own claim and check; the online's work item, which would
  // drive the services, is their start here, and its end drops the flag.
  const size_t talksBefore = Talks(cluster);
  const int64_t checkStart = m_world.Now();
  std::vector<std::string> talkedBefore;
  for (const std::string& c : m_world.Clusters())
    if (c != cluster && m_world.Talks(cluster, c)) talkedBefore.push_back(c);
  uint32_t rc = ZUBENG_ClaimOnline(resource.c_str());
  // A daemon that ended while it decided starts nothing.
  if (rc == ERR_SUCCESS && m_ops.Dead()) rc = ERR_CIM_CLIENT;
  if (rc == ERR_SUCCESS) {
    // The online's own start, on the group's fresh word; what it refuses
    // never starts, so the checks below judge only what does.
    const uint32_t fresh = ZUBENG_StartFresh(resource.c_str());
    // A new copy starts only on the side of most of the group (as it was
    // when the check began and still is: a cut in between is no fault).
    const size_t talks = Talks(cluster);
    if (fresh == ERR_SUCCESS && m_world.Local(cluster, resource) == READ_OFFLINE &&
        std::max(talks, talksBefore) * 2 <= m_world.Clusters().size())
      m_world.Broke(resource + " was started at " + cluster + ", which could talk to " + std::to_string(talks) +
                    " of the group's " + std::to_string(m_world.Clusters().size()) + " clusters");
    // Nor beside a copy at a cluster it could talk to all along.
    for (const std::string& c : m_world.Holders(resource))
      if (fresh == ERR_SUCCESS && c != cluster && m_world.Local(cluster, resource) == READ_OFFLINE &&
          m_world.Talks(cluster, c) &&
          std::find(talkedBefore.begin(), talkedBefore.end(), c) != talkedBefore.end() &&
          !m_peers.AnsweredUnknown(cluster, c, resource, checkStart))
        m_world.Broke(resource + " was started at " + cluster + " while it ran at " + c +
                      ", which it could talk to");
    rc = fresh;
    if (rc == ERR_SUCCESS)
      rc = m_world.StartOnline(cluster, resource, m_world.At(cluster).master, m_world.ChangeSeconds())
               ? ERR_SUCCESS
               : ERR_RESOURCE_BUSY;
    if (rc == ERR_SUCCESS) m_world.RecordWhenDone(cluster, resource, true);
    ZUBENG_StartEnded(resource.c_str(), rc == ERR_SUCCESS);
    g_cxStatus.ClearBusyFlag(resource.c_str());
  }
  Leave();
  Become(acting, callerAtMaster);
  m_ops.Resume(caller);
  return rc;
}

void CEngineGroup::Meanwhile(EStepKind kind, const std::string& actor, const std::string& resource, bool atMaster,
                             int call) {
  m_meanwhile = {kind, actor, resource, atMaster, call};
}

void CEngineGroup::Interject() {
  if (m_meanwhile.kind == STEP_WAIT || --m_meanwhile.call > 0) return;
  const XMeanwhile m = m_meanwhile;
  m_meanwhile = XMeanwhile();
  // The other request runs to its end between two calls of this one; then
  // this one goes on as the cluster it was.
  const CSimOps::XActing caller = m_ops.Acting();
  const std::string acting = m_acting;
  const bool atMaster = m_atMaster;
  Leave();
  if (m_world.At(m.actor).daemon == DAEMON_UP) {
    if (m.kind == STEP_ONLINE) Online(m.actor, m.resource, m.atMaster);
    else Offline(m.actor, m.resource);
  }
  Become(acting, atMaster);
  m_ops.Resume(caller);
}

void CEngineGroup::Online(const std::string& actor, const std::string& resource, bool atMaster) {
  Become(actor, atMaster);
  // The administrator's online reaches the node's provider; a node that is
  // not the master hands it to the master through the engine's own entry.
  if (atMaster) ProviderOnline(actor, resource, atMaster);
  else Gated([&] { ZUBENG_ResourceControl(resource.c_str(), 1, nullptr); });
  Leave();
}

void CEngineGroup::Offline(const std::string& actor, const std::string& resource) {
  Become(actor);
  m_ops.Offline(actor.c_str(), resource.c_str());
  Leave();
}

void CEngineGroup::FailoverRound(const std::string& actor) {
  Become(actor);
  // The rules' requests ("*" off each unhealthy cluster) and the retries of
  // those that did not land run on the work queue, as in the daemon.
  for (const std::string& r : m_world.Resources()) m_asked[r] = m_world.Holders(r);
  Gated([&] { m_failover.Round(actor); });
  m_asked.clear();
  Leave();
}

void CEngineGroup::Refresh(const std::string& actor) {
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
  }
  // Migrations under way that no daemon runs any more, or that a daemon
  // keeps itself: the master's look, then the other node's (whose daemon
  // may be the one that started again).
  if (!me.directory[ZubMig::kUnderWayAttribute].empty() || !me.underWayMemory[0].empty() ||
      !me.underWayMemory[1].empty()) {
    Become(actor);
    Gated([] { ZUBENG_ResumeMigrations(); });
    SaveUnderWayMemory();
    m_underway.PlayNode(1 - me.master);
    m_store.PlayNode(1 - me.master);
    m_node = 1 - me.master;
    LoadUnderWayMemory();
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
      if (!primary.empty()) ZUBENG_PeerReportsPrimary(peer.c_str(), primary);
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
