// Migration: moving a resource between clusters, the source's clean-up, and offlines owed to it.
// The engine's own way to read and act on a cluster: this cluster's services
// (acting only on the master node), every other side through its object
// manager.
#include "clusterops.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <atomic>

#include "cluster/takeover.h"
#include "zub/zuberror.h"
#include "zub/zublog.h"
#include "zub/zubnames.h"
#include "zub/zubrecordops.h"
#include "zubaff/failover.h"
#include "zubcim/resource.h"
#include "zubcim/resourcestatus.h"
#include "zubeng/connstate.h"
#include "zubeng/migration.h"
#include "zubeng/peers.h"
#include "zubeng/registration.h"
#include "zubeng/status.h"
#include "zubeng/vekhandle.h"

namespace {

constexpr uint32_t kBusyBit = 0x1;

using ZubMig::EPlace;
using ZubMig::XResourcePlace;

void AddName(std::vector<std::string>* names, const char* name) {
  if (!name || !*name) return;
  if (std::none_of(names->begin(), names->end(), [&](const std::string& n) { return zub::SameName(n.c_str(), name); }))
    names->emplace_back(name);
}

std::string OwnName() {
  CDsmlString own = g_strClusterName;
  return own.GetString() ? own.GetString() : "";
}

// This cluster's services say where the resource is; the engine's busy flag
// says that an online or offline it queued has not reached them yet.
bool LocalPlace(const char* resource, EPlace* place, bool* claimed) {
  const int state = ZUBENG_LiveResourceState(resource);
  if (state < 0) return false;
  bool busy = false;
  g_cxStatus.CheckBusyFlag(resource, busy);
  g_cxStatus.CheckClaim(resource, *claimed);
  *claimed = *claimed && busy && state != VEK_STATE_RUNNING && !ZubEng::IsChangingState(state);
  if (busy || ZubEng::IsChangingState(state) || ZubEng::MayRestartHere(resource, state))
    *place = ZubMig::PLACE_CHANGING;
  else
    *place = state == VEK_STATE_RUNNING ? ZubMig::PLACE_RUNNING : ZubMig::PLACE_OFFLINE;
  return true;
}

bool ReadLocal(const char* resource, std::vector<XResourcePlace>* places, std::string* why) {
  std::vector<std::string> names;
  if (strcmp(resource, "*") != 0) {
    names.emplace_back(resource);
  } else {
    _XZUBRESOURCESTATUS* all = ZUBLIB_AllocResourceStatus();
    if (!all) {
      *why = "out of memory";
      return false;
    }
    if (g_cxStatus.GetResourceData("*", all) == ERR_SUCCESS)
      for (const _XZUBRESOURCESTATUS* s = all; s; s = s->pNext) names.emplace_back(s->szName);
    ZUBLIB_FreeResourceStatus(all, 1);
  }
  for (const std::string& name : names) {
    EPlace place = ZubMig::PLACE_UNREADABLE;
    bool claimed = false;
    if (!LocalPlace(name.c_str(), &place, &claimed)) {
      *why = "its cluster services did not answer";
      return false;
    }
    places->push_back({name, place, ZUBENG_HoldsOwedOffline(name.c_str()), claimed});
  }
  return true;
}

bool Connect(const char* cluster, ZubCim::ClientRef& client, std::string* why) {
  _EZUBCONNSTATE state = CONN_OK;
  const uint32_t rc = ClientFactory::create(cluster, client, state);
  if (rc == ERR_SUCCESS && state == CONN_OK) return true;
  if (why) *why = rc != ERR_SUCCESS ? "not a peer (" + std::to_string(rc) + ")" : "cannot connect (" + std::to_string(state) + ")";
  client.reset();
  return false;
}

// A peer answers from its own cluster services (its object manager's
// resource statuses are read live there); busy covers a change under way.
bool ReadPeer(const char* cluster, const char* resource, std::vector<XResourcePlace>* places, std::string* why) {
  ZubEng::CPeerCallDeadline bound;
  ZubCim::ClientRef client;
  if (!Connect(cluster, client, why)) return false;
  ZubCim::ResourceStatusArray statuses;
  if (ZubCim::ResourceStatus::getAllResourceStatus(client, statuses) != 0) {
    *why = "no resource statuses: " + std::string(client->lastError().c_str());
    return false;
  }
  const bool all = strcmp(resource, "*") == 0;
  for (const ZubCim::ResourceStatusRef& status : statuses) {
    if (!status) continue;
    const std::string name = status->getResourceName().c_str();
    if (!all && !zub::SameName(name.c_str(), resource)) continue;
    places->push_back(ZubMig::PlaceOfStatus(name, status->getState() == RES_PRIMARY, status->getFlags()));
  }
  return true;
}

// The address of `cluster`'s object manager in the cached cluster record
// ("" when it is not a peer).
std::string PeerAddress(const char* cluster) {
  std::string address;
  _XZUBCLUSTER* info = ZUBLIB_AllocCluster();
  if (!info) return address;
  if (g_cxStatus.GetClusterInfo(info) == ERR_SUCCESS)
    for (const _XZUBPEER* p = info->pPeers; p; p = p->pNext)
      if (zub::SameName(p->szName, cluster)) {
        address = ZubEng::PeerUrl(p->szAddress).c_str();
        break;
      }
  ZUBLIB_FreeCluster(info, 1);
  return address;
}

bool ClusterCached() {
  _XZUBCLUSTER* cluster = ZUBLIB_AllocCluster();
  if (!cluster) return false;
  const bool cached = g_cxStatus.GetClusterInfo(cluster) == ERR_SUCCESS;
  ZUBLIB_FreeCluster(cluster, 1);
  return cached;
}

bool ActsHere(const char* cluster) { return ZUBENG_IsThisCluster(cluster) && g_bMaster.load(); }

std::atomic<bool (*)(const char*)> s_pHeldLostJudge{nullptr};
std::atomic<uint32_t (*)(const char*, const char*)> s_pLocalOnline{nullptr};
std::atomic<uint32_t (*)(const char*)> s_pLocalOffline{nullptr};

class CEngineOps : public ZubMig::IClusterOps {
 public:
  std::vector<std::string> Clusters(const char* resource) override {
    std::vector<std::string> names, peers;
    // Without the cluster's record the group's peers are not known: none
    // at all, rather than this cluster alone.
    if (!ClusterCached() || g_cxStatus.GetPeerNames(&peers) != ERR_SUCCESS) return {};
    AddName(&names, OwnName().c_str());
    for (const std::string& p : peers) AddName(&names, p.c_str());
    // And the resource's preferred peers: a process that holds no peer list
    // (a tool running the engine in itself) knows only those.
    if (resource && strcmp(resource, "*") != 0)
      if (_XZUBRESOURCE* info = ZUBLIB_AllocResource()) {
        snprintf(info->szName, sizeof info->szName, "%s", resource);
        if (ZUBENG_GetResourceInfo(info) == ERR_SUCCESS)
          for (const _XZUBRESOURCEPEER* p = info->pPeers; p; p = p->pNext) AddName(&names, p->szName);
        ZUBLIB_FreeResource(info, 1);
      }
    return names;
  }

  bool ReadPlaces(const char* cluster, const char* resource, std::vector<XResourcePlace>* places,
                  std::string* why) override {
    // Any member node reads its own cluster's services; a process that is
    // not registered with them (a tool running the engine in itself) asks
    // its cluster's object manager, as it does a peer.
    if (ZUBENG_IsThisCluster(cluster) && g_hVekLib) return ReadLocal(resource, places, why);
    return ReadPeer(cluster, resource, places, why);
  }

  bool Reachable(const char* cluster) override {
    if (ActsHere(cluster)) return true;
    return ZubMig::TakesConnections(PeerAddress(cluster));
  }

  bool HeldLost(const char* cluster) override {
    if (auto judge = s_pHeldLostJudge.load()) return judge(cluster ? cluster : "");
    return ZubAff::g_bAffEnabled.load() && ZubAff::HeldUnreachable(cluster ? cluster : "");
  }

  uint32_t Offline(const char* cluster, const char* resource) override {
    if (ActsHere(cluster)) {
      auto offline = s_pLocalOffline.load();
      return offline ? offline(resource) : ERR_UNKNOWN;
    }
    ZubEng::CPeerCallDeadline bound;
    ZubCim::ClientRef client;
    if (!Connect(cluster, client, nullptr)) {
      ZUBLIB_Log(LOG_ERR, "MigrateWork(156.r862): Not migrating resource %s.  Could not connect to source : %s.",
                 resource, cluster);
      return ERR_CIM_CLIENT;
    }
    uint32_t value = 0;
    if (ZubCim::Resource::zubOffline(resource, client, value) != 0) {
      ZUBLIB_Log(LOG_ERR, "MigrateWork(139.r862): Problem scheduling offline of resource.");
      return ERR_CIM_CLIENT;
    }
    ZUBLIB_Log(LOG_INFO, "MigrateWork(135.r862): Schedule Offline '%s' CIM method result=%u", resource, value);
    return value;
  }

  uint32_t Online(const char* cluster, const char* resource, const char* node) override {
    return AskOnline(cluster, resource, node, false);
  }

  uint32_t HandToMaster(const char* cluster, const char* resource, const char* node) override {
    return AskOnline(cluster, resource, node, true);
  }

 private:
  // `forwarded`: marked as handed to the master (bForwarded).
  uint32_t AskOnline(const char* cluster, const char* resource, const char* node, bool forwarded) {
    if (ActsHere(cluster)) {
      auto online = s_pLocalOnline.load();
      return online ? online(resource, node) : ERR_UNKNOWN;
    }
    ZubEng::CPeerCallDeadline bound;
    ZubCim::ClientRef client;
    if (!Connect(cluster, client, nullptr)) {
      ZUBLIB_Log(LOG_ERR, "MigrateWork(96.r862): Not migrating resource %s.  Could not connect to destination : %s.",
                 resource, cluster);
      return ERR_CIM_CLIENT;
    }
    uint32_t value = 0;
    if (ZubCim::Resource::zubOnline(resource, node ? node : "", client, value, forwarded) != 0) {
      ZUBLIB_Log(LOG_ERR, "MigrateWork(186.r862): Problem scheduling online of resource.");
      return ERR_CIM_CLIENT;
    }
    ZUBLIB_Log(LOG_INFO, "MigrateWork(190.r862): Online '%s' CIM method result=%u", resource, value);
    return value;
  }

 public:
  void Cleanup(const char* cluster, const char* resource) override {
    if (ActsHere(cluster)) {
      ZUBENG_SchedulePostMigrateCleanup(resource, CLEANUP_RESCAN);
      return;
    }
    ZubEng::CPeerCallDeadline bound;
    ZubCim::ClientRef client;
    if (!Connect(cluster, client, nullptr)) return;
    uint32_t value = 0;
    ZubCim::Resource::zubPostMigrateCleanup(resource, CLEANUP_RESCAN, client, value);
  }

  uint32_t Record(const char* cluster, const char* resource, EPlace place) override {
    if (!ZUBENG_IsThisCluster(cluster)) return ERR_SUCCESS;
    if (place != ZubMig::PLACE_RUNNING && place != ZubMig::PLACE_OFFLINE) return ERR_SUCCESS;
    return ZUBENG_RecordLivePlace(resource, place == ZubMig::PLACE_RUNNING);
  }
};

CEngineOps s_cxEngineOps;
std::atomic<ZubMig::IClusterOps*> s_pOps{&s_cxEngineOps};

}  // namespace

ZubMig::IClusterOps::~IClusterOps() = default;

ZubMig::XResourcePlace ZubMig::PlaceOfStatus(const std::string& resource, bool primary, uint32_t flags) {
  EPlace place = PLACE_OFFLINE;
  // The peer could not read its services for it: not asked about it.
  if (flags & ZUB_RESDATA_UNKNOWN)
    place = PLACE_UNREADABLE;
  else if (flags & kBusyBit)
    place = PLACE_CHANGING;
  else if (primary)
    place = PLACE_RUNNING;
  // A claim beside a copy that runs there is no bare claim: it runs.
  return {resource, place, (flags & ZUB_RESDATA_OWED) != 0,
          (flags & kBusyBit) && (flags & ZUB_RESDATA_CLAIM) && !primary};
}

bool ZubMig::ReadOwnPlaces(const char* resource, std::vector<XResourcePlace>* places, std::string* why) {
  return ReadLocal(resource, places, why);
}

uint32_t ZubMig::IClusterOps::HandToMaster(const char* cluster, const char* resource, const char* node) {
  return Online(cluster, resource, node);
}

void ZubMig::IClusterOps::Owe(const char* debtor, const char* resource, const char* holder) {
  ZUBENG_OweOffline(resource, debtor, holder);
}

void ZubMig::IClusterOps::Forgive(const char* debtor, const char* resource, const char* holder) {
  ZUBENG_ForgiveOffline(resource, debtor, holder);
}

ZubMig::IClusterOps& ZubMig::Ops() { return *s_pOps.load(); }

void ZubMig::SetHeldLostJudge(bool (*judge)(const char* cluster)) { s_pHeldLostJudge.store(judge); }

void ZubMig::SetLocalEntries(uint32_t (*online)(const char*, const char*), uint32_t (*offline)(const char*)) {
  s_pLocalOnline.store(online);
  s_pLocalOffline.store(offline);
}

void ZubMig::SetOps(IClusterOps* ops) { s_pOps.store(ops ? ops : &s_cxEngineOps); }
