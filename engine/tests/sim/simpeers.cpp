// A peer's read through its own engine's entry, and the transport around
// every call to a peer.
#include "simpeers.h"

#include <stdio.h>
#include <string.h>

#include "cluster/takeover.h"
#include "migration/liveplace.h"
#include "simops.h"
#include "zub/zuberror.h"
#include "zub/zubnames.h"
#include "zub/zubrecordops.h"
#include "zubeng/connstate.h"
#include "zubeng/migration.h"
#include "zubeng/resources.h"
#include "zubeng/settings.h"
#include "zubeng/status.h"
#include "zubeng/vekhandle.h"

namespace zubsim {

namespace {

CSimPeers* s_pPeers = nullptr;  // the group whose services the engine's seams read

// More hops than this and an online handed to the master goes round in circles.
constexpr int kMostHops = 3;
// A peer's services that cannot be read stay so for up to this long.
constexpr unsigned kMostUnreadable = 30;
// Services turn unreadable only this long after a step began.
constexpr int64_t kUnknownWithin = 60;
// How long the object manager may lead to the node that was master.
constexpr unsigned kMostStaleLead = 20;

}  // namespace

CSimPeers::CSimPeers(CSimWorld& world, CSimOps& ops, Play play) : m_world(world), m_ops(ops), m_play(std::move(play)) {
  static const unsigned kSlow[] = {0, 2, 8}, kLate[] = {0, 0, 5}, kUnknown[] = {0, 0, 2}, kStall[] = {0, 0, 1, 3},
                        kMove[] = {0, 30};
  m_faults.slowAnswer = kSlow[m_world.Below(3)];
  m_faults.lateAnswer = kLate[m_world.Below(3)];
  m_faults.unknown = kUnknown[m_world.Below(3)];
  m_faults.stall = kStall[m_world.Below(4)];
  m_faults.masterMove = kMove[m_world.Below(2)];
  s_pPeers = this;
  ZubEng::SetLiveStateQuery(&CSimPeers::LiveState);
  ZubEng::SetTakeoverSource(&CSimPeers::Marks, &CSimPeers::MarksNow);
}

CSimPeers::~CSimPeers() {
  ZubEng::SetLiveStateQuery(nullptr);
  ZubEng::SetTakeoverSource(nullptr, nullptr);
  s_pPeers = nullptr;
}

std::string CSimPeers::Describe() const {
  return "  peers' faults: slow answers " + std::to_string(m_faults.slowAnswer) + " %, late answers " +
         std::to_string(m_faults.lateAnswer) + " %, unreadable services " + std::to_string(m_faults.unknown) +
         " %, stalls " + std::to_string(m_faults.stall) + " %, master moves under a handed online " +
         std::to_string(m_faults.masterMove) + " %\n";
}

int CSimPeers::LiveState(const char* resource) {
  if (!s_pPeers) return -1;
  CSimPeers& self = *s_pPeers;
  const std::string& actor = self.m_ops.Actor();
  if (actor.empty() || !self.ServicesReadable(actor)) return -1;
  for (const auto& s : self.m_world.At(actor).services) {
    if (!zub::SameName(s.first.c_str(), resource)) continue;
    switch (s.second.place) {
      case PLACE_RUNNING: return VEK_STATE_RUNNING;
      case PLACE_LOADING: return VEK_STATE_LOADING;
      case PLACE_UNLOADING: return VEK_STATE_UNLOADING;
      default: return VEK_STATE_OFFLINE;
    }
  }
  return VEK_STATE_OFFLINE;
}

ZubEng::CTakeoverMarks* CSimPeers::Marks() {
  static ZubEng::CTakeoverMarks* none = new ZubEng::CTakeoverMarks;
  if (!s_pPeers || s_pPeers->m_ops.Actor().empty()) return none;
  return s_pPeers->m_world.At(s_pPeers->m_ops.Actor()).takeover.get();
}

int64_t CSimPeers::MarksNow() { return s_pPeers ? s_pPeers->m_world.Now() : 0; }

bool CSimPeers::ServicesReadable(const std::string& cluster) const {
  return m_world.At(cluster).unreadableUntil <= m_world.Now();
}

bool CSimPeers::ProviderRead(const char* resource, std::vector<ZubMig::XResourcePlace>* places, std::string* why) {
  // The provider asks its daemon for every resource and serves a status of
  // each one enabled for the group: its state and its flags.
  _XZUBRESOURCEDATA* data = ZUBLIB_AllocResourceData();
  if (!data) {
    *why = "out of memory";
    return false;
  }
  const uint32_t rc = ZUBENG_GetResourceData(data);
  if (rc != ERR_SUCCESS && rc != ERR_NO_DATA) {
    ZUBLIB_FreeResourceData(data, 1);
    *why = "no resource statuses: " + std::to_string(rc);
    return false;
  }
  places->clear();
  for (const _XZUBRESOURCEDATA* d = rc == ERR_SUCCESS ? data : nullptr; d; d = d->pNext) {
    if (!(d->xResource.dwFlags & ZUB_RESOURCE_ENABLED)) continue;
    const std::string name = d->xResource.szName;
    if (strcmp(resource, "*") != 0 && !zub::SameName(name.c_str(), resource)) continue;
    const bool primary = ((d->xResource.dwFlags >> 30) & 1u) == RES_PRIMARY;
    places->push_back(ZubMig::PlaceOfStatus(name, primary, d->dwState));
  }
  ZUBLIB_FreeResourceData(data, 1);
  return true;
}

bool CSimPeers::Read(const std::string& cluster, const char* resource, std::vector<ZubMig::XResourcePlace>* places,
                     std::string* why) {
  const std::string actor = m_ops.Actor();
  NoteMasters();
  if (cluster == actor) {
    places->clear();
    return ZubMig::ReadOwnPlaces(resource, places, why);
  }
  const unsigned ask = ZubMig::CLivePlace::AskBoundSeconds();
  // Within a step's request, not while the group settles after it.
  if (m_world.Now() - m_stepStart < kUnknownWithin && m_world.Strikes(m_faults.unknown)) m_world.At(cluster).unreadableUntil = m_world.Now() + 1 + m_world.Below(kMostUnreadable);
  const int64_t delay = m_world.Strikes(m_faults.slowAnswer) ? 1 + m_world.Below(2 * ask) : 0;
  // The engine asks the clusters of one read side by side: a read that
  // follows the last one at once, of a cluster not yet asked, began with it.
  if (m_world.Now() != m_round.end || m_round.asker != actor || m_round.asked.count(cluster)) {
    m_round.start = m_world.Now();
    m_round.asker = actor;
    m_round.asked.clear();
  }
  m_round.asked.insert(cluster);
  auto until = [this](int64_t at) {
    if (at > m_world.Now()) m_world.Advance(at - m_world.Now());
  };
  if (delay > static_cast<int64_t>(ask)) {
    // The answer comes after the asker gave up.
    until(m_round.start + ask);
    m_round.end = m_world.Now();
    m_world.NoteLateAnswer(actor);
    *why = "no answer within " + std::to_string(ask) + " s";
    return false;
  }
  // The request on its way, the peer's provider, the answer on its way back.
  until(m_round.start + delay / 2);
  if (m_ops.Dead() || !m_world.Talks(actor, cluster)) {
    m_round.end = m_world.Now();
    *why = "cut off";
    return false;
  }
  bool answered = false;
  m_play(cluster, true, [&] { answered = ProviderRead(resource, places, why); });
  until(m_round.start + delay);
  m_round.end = m_world.Now();
  if (m_ops.Dead()) {
    *why = "this daemon is gone";
    return false;
  }
  for (const ZubMig::XResourcePlace& p : *places)
    if (p.place == ZubMig::PLACE_UNREADABLE) m_unknown[std::make_tuple(actor, cluster, p.resource)] = m_world.Now();
  if (answered && m_world.Strikes(m_faults.stall)) {
    // The asker's daemon stands still with the answer in hand; another
    // request may run meanwhile.
    const int64_t stall = 1 + m_world.Below(2 * ask);
    m_world.Advance(stall / 2);
    if (m_meanwhile) m_meanwhile();
    m_world.Advance(stall - stall / 2);
  }
  return answered;
}

bool CSimPeers::AnsweredUnknown(const std::string& asker, const std::string& cluster, const std::string& resource,
                                int64_t since) const {
  auto it = m_unknown.find(std::make_tuple(asker, cluster, resource));
  return it != m_unknown.end() && it->second >= since;
}

uint32_t CSimPeers::Call(const std::function<uint32_t()>& work) {
  const int64_t bound = g_cxSettings.GetSecondsSetting("cimReceiveTimeout", 15);
  const int64_t start = m_world.Now();
  if (m_world.Strikes(m_faults.slowAnswer)) m_world.Advance(m_world.Below(5));
  const uint32_t rc = work();
  // The peer's answer is late: the asker gave up at its bound.
  if (m_world.Strikes(m_faults.lateAnswer)) {
    if (m_world.Now() < start + bound) m_world.Advance(start + bound - m_world.Now());
    return ERR_CIM_CLIENT;
  }
  if (m_world.Now() - start > bound) return ERR_CIM_CLIENT;
  return rc;
}

void CSimPeers::NoteMasters() {
  for (const std::string& cluster : m_world.Clusters()) {
    const int master = m_world.At(cluster).master;
    auto it = m_master.find(cluster);
    if (it == m_master.end())
      m_master[cluster] = {master, -1000000, 0};
    else if (it->second.node != master)
      it->second = {master, m_world.Now(), static_cast<int64_t>(m_world.Below(kMostStaleLead))};
  }
}

uint32_t CSimPeers::Deliver(const std::string& cluster, const std::string& resource, bool handed,
                            const Provider& provider) {
  if (m_hops >= kMostHops) {
    m_world.Broke("the online of " + resource + " at " + cluster + " was handed on " + std::to_string(m_hops) +
                  " times between its nodes");
    return ERR_CIM_CLIENT;
  }
  ++m_hops;
  NoteMasters();
  XCluster& c = m_world.At(cluster);
  if (handed && m_world.Strikes(m_faults.masterMove)) {
    // The master node changes while the handed online is on its way.
    c.master = 1 - c.master;
    NoteMasters();
  }
  // The cluster's address follows its master node, a while late.
  const XMaster& seen = m_master.at(cluster);
  const bool atMaster = m_world.Now() - seen.since >= seen.lag;
  uint32_t rc = ERR_SUCCESS;
  bool answered = false;
  if (!atMaster)
    m_play(cluster, false,
           [&] { answered = ZUBENG_OnlineAtMaster(resource.c_str(), nullptr, handed, &rc); });
  if (!answered) rc = provider(cluster, atMaster);
  --m_hops;
  return rc;
}

}  // namespace zubsim
