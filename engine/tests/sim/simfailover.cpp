// Health tables from the simulated links, and failover's election over them.
#include "simfailover.h"

#include <stdio.h>

#include <mutex>

#include "affinternal.h"
#include "zub/zubrecordops.h"
#include "zubeng/workqueue.h"

namespace zubsim {

namespace {

// A peer that cannot be talked to for five minutes or more is unhealthy.
constexpr uint32_t kGreaterOrEqual = 3;
constexpr int32_t kDownMinutes = 5;

}  // namespace

// Per-cluster state that outlives each call: the record and its peers' marks, the cluster's own
// health table, and the key of the daemon life those marks belong to.
struct CSimFailover::XState {
  _XZUBCLUSTER* record = nullptr;
  ZubAff::HealthTable local;
  std::string life;  // the master node's daemon that holds the marks
  // The record is freed with the state, so each cluster's record lives exactly as long as this
  // object.
  ~XState() { ZUBLIB_FreeCluster(record, 1); }
};

// For each cluster, builds a record that lists every cluster, itself included, as a peer in
// Clusters() order, with one rule of one construct: type 0, greater-or-equal, five.
CSimFailover::CSimFailover(const CSimWorld& world) : m_world(world) {
  for (const std::string& name : world.Clusters()) {
    auto state = std::make_unique<XState>();
    _XZUBCLUSTER* c = ZUBLIB_AllocCluster();
    snprintf(c->szName, sizeof c->szName, "%s", name.c_str());
    c->dwFlags = 0x11;
    _XZUBPEER* last = nullptr;
    for (const std::string& p : world.Clusters()) {
      _XZUBPEER* peer = ZUBLIB_AllocPeer();
      snprintf(peer->szName, sizeof peer->szName, "%s", p.c_str());
      // Appends at the tail so the peer list keeps the world's cluster order.
      if (last) last->pNext = peer;
      else c->pPeers = peer;
      last = peer;
    }
    c->pRules = ZUBLIB_AllocRule();
    _XZUBRULECONSTRUCT* construct = ZUBLIB_AllocRuleConstruct();
    construct->dwType = 0;
    construct->dwOperator = kGreaterOrEqual;
    construct->nValue = kDownMinutes;
    c->pRules->pConstructs = construct;
    state->record = c;
    state->local.originator = name;
    m_states[name] = std::move(state);
  }
}

CSimFailover::~CSimFailover() = default;

void CSimFailover::AsActor(const std::string& actor, const std::function<void()>& judge) {
  XState& state = *m_states.at(actor);
  // The recursive lock guards the globals across the whole swap, the judge and the restore.
  std::lock_guard<std::recursive_mutex> lock(ZubAff::__aff_mutex);
  _XZUBCLUSTER* heldRecord = ZubAff::g_pxCluster;
  ZubAff::HealthTable* heldLocal = ZubAff::g_LocalHealthTable;
  ZubAff::g_pxCluster = state.record;
  ZubAff::g_LocalHealthTable = &state.local;
  // The "sim" bucket is rebuilt on each call and erased afterwards, so tables built for one actor
  // never reach another's election.
  auto& bucket = ZubAff::g_ByzantineBucketMap["sim"];
  bucket.reset(new ZubAff::ByzantineBucket);
  bucket->name = "sim";
  const std::vector<std::string>& clusters = m_world.Clusters();
  for (const std::string& to : clusters) {
    ZubAff::TableEntry entry;
    entry.clusterName = to;
    // The actor's own table is rewritten from the links on every call.
    entry.connectionStatus = m_world.DownFor(actor, to);
    state.local.entries[to] = entry;
  }
  for (const std::string& from : clusters) {
    // A table reaches the actor straight or through one other master node.
    bool arrives = from == actor || (m_world.At(from).daemon == DAEMON_UP && m_world.Reaches(from, actor));
    for (const std::string& via : clusters)
      arrives = arrives || (m_world.At(from).daemon == DAEMON_UP && m_world.At(via).daemon == DAEMON_UP &&
                            m_world.Reaches(from, via) && m_world.Reaches(via, actor));
    if (!arrives) continue;
    auto table = std::make_unique<ZubAff::HealthTable>();
    table->originator = from;
    table->signature = ".";
    table->sequenceNumber = 1;
    // Each table carries sequence number 1 and the world's current time, so tables differ only by
    // originator and entries.
    table->timestamp = {m_world.Now(), 0};
    table->bucket.name = "sim";
    table->bucket.sequenceNumber = 1;
    table->bucket.timestamp = table->timestamp;
    for (const std::string& to : clusters) {
      ZubAff::TableEntry entry;
      entry.clusterName = to;
      entry.connectionStatus = m_world.DownFor(from, to);
      table->entries[to] = entry;
    }
    bucket->tables[from] = std::move(table);
  }
  judge();
  ZubAff::g_ByzantineBucketMap.erase("sim");
  ZubAff::g_pxCluster = heldRecord;
  ZubAff::g_LocalHealthTable = heldLocal;
}

// Keys the life as master, incarnation and that master's daemon end. Master 0, incarnation 2, no
// end gives "0:2:0". A new key frees every peer's status first.
void CSimFailover::Round(const std::string& actor) {
  // A master node's daemon that started (again) holds no marks of the one before.
  XState& state = *m_states.at(actor);
  const XCluster& c = m_world.At(actor);
  const auto ends = c.daemonEnds.find(c.master);
  const std::string life = std::to_string(c.master) + ":" + std::to_string(c.incarnation) + ":" +
                           std::to_string(ends == c.daemonEnds.end() ? 0 : ends->second);
  if (state.life != life) {
    for (_XZUBPEER* p = state.record->pPeers; p; p = p->pNext) {
      if (p->pStatus) ZUBLIB_FreePeerStatus(p->pStatus, 0);
      p->pStatus = nullptr;
    }
    state.life = life;
  }
  AsActor(actor, [] { ZubAff::MasterElection(); });
}

bool CSimFailover::HeldLost(const std::string& actor, const std::string& cluster) {
  bool lost = false;
  // The judge writes the result by reference while the lock is still held.
  AsActor(actor, [&] { lost = ZubAff::HeldUnreachable(cluster); });
  return lost;
}

}  // namespace zubsim
