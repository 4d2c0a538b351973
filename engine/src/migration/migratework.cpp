// Migration: moving a resource between clusters, the source's clean-up, and offlines owed to it.
// One resource's migration step by step, with its waits for the resource's state on each side.
#include "migratework.h"

#include <string.h>
#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <string>
#include <vector>

#include "peerstate.h"
#include "zub/zuberror.h"
#include "zub/zublog.h"
#include "zub/zubnames.h"
#include "zub/zubrecordops.h"
#include "zub/zubtrace.h"
#include "zubcim/resource.h"
#include "zubcim/resourcestatus.h"
#include "zubeng/connstate.h"
#include "zubeng/errors.h"
#include "zubeng/migration.h"
#include "zubeng/peers.h"
#include "zubeng/registration.h"
#include "zubeng/resources.h"
#include "zubeng/settings.h"
#include "zubeng/status.h"

namespace {

constexpr unsigned kPollSeconds = 10;
// How long the cluster services may take to notice a lost node and start
// its resources on another one.
constexpr unsigned kTakeoverSeconds = 30;
// A time-out of 0 would otherwise hold a worker thread for good.
constexpr unsigned kDefaultTimeout = ZUBENG_RESOURCE_TIMEOUT_DEFAULT;

CStatusClock s_cxSystemClock;
std::atomic<CStatusClock*> s_pClock{&s_cxSystemClock};

int64_t Microseconds(const timeval& t) { return static_cast<int64_t>(t.tv_sec) * 1000000 + t.tv_usec; }

}  // namespace

CMigrateWork::CMigrateWork(const _XZUBMIGRATEDATA* request, const char* unreachableSource) : CWork(50) {
  m_xData = *request;
  snprintf(m_szUnreachable, sizeof m_szUnreachable, "%s", unreachableSource ? unreachableSource : "");
}

CMigrateWork::~CMigrateWork() = default;

void CMigrateWork::SetClock(CStatusClock* clock) { s_pClock.store(clock ? clock : &s_cxSystemClock); }

void CMigrateWork::Dump(void*) const {
  ZUBLIB_Log(LOG_INFO, "MigrateWork(498.r862): Migrate Work - Resource: %s\n", m_xData.szResource);
  ZUBLIB_Log(LOG_INFO, "MigrateWork(503.r862): Source: %s, Destination: %s\n", m_xData.szSource,
             m_xData.szDestination);
  ZUBLIB_Log(LOG_INFO, "MigrateWork(505.r862): Priority: %d\n", static_cast<int>(priority));
}

bool CMigrateWork::Local(const char* cluster) const { return ZUBENG_IsThisCluster(cluster); }

uint32_t CMigrateWork::DoWork() {
  uint32_t eErr;
  try {
    eErr = Migrate();
  } catch (std::exception& e) {
    eErr = ZUBENG_TranslateStdException(e, "MigrateWork(252.r862):");
  } catch (...) {
    eErr = ERR_UNKNOWN;
  }
  ZUB_CHECK("MigrateWork(254.r862):", ERR_SUCCESS == eErr);
  return eErr;
}

uint32_t CMigrateWork::Migrate() {
  const char* resource = m_xData.szResource;
  ZubCim::ClientRef destination, source;
  if (!(Local(m_xData.szDestination) && g_bMaster.load())) {
    uint32_t eErr = Connect(m_xData.szDestination, "destination", 96, destination);
    if (eErr != ERR_SUCCESS) return eErr;
  }
  if (m_xData.szSource[0]) {
    uint32_t eErr = Offline(source);
    if (eErr != ERR_SUCCESS) return eErr;
  }
  if (IsWorkCancelled()) return ERR_UNKNOWN;
  RunningElsewhere(destination);
  uint32_t eErr = Online(m_xData.szNode, destination);
  if (eErr != ERR_SUCCESS) {
    if (m_xData.szSource[0] && !IsWorkCancelled()) FallBack(destination, source);
    return eErr;
  }
  // Only a resource that runs at the destination may be cleaned up after.
  if (m_xData.szSource[0])
    Cleanup(source);
  else if (m_szUnreachable[0])
    ZUBENG_OweOffline(resource, m_szUnreachable, m_xData.szDestination);
  return eErr;
}

uint32_t CMigrateWork::Offline(ZubCim::ClientRef& source) {
  const char* resource = m_xData.szResource;
  const unsigned timeout = g_cxSettings.GetSecondsSetting("resourceOfflineTimeout", kDefaultTimeout);
  if (Local(m_xData.szSource) && g_bMaster.load()) {
    uint32_t eErr = ZUBLIB_OfflineResource(resource);
    if (eErr != ERR_SUCCESS) return eErr;
    return BusyWait(timeout, 1, ZubCim::ClientRef());
  }
  uint32_t eErr = Connect(m_xData.szSource, "source", 156, source);
  if (eErr != ERR_SUCCESS) return eErr;
  uint32_t value = 0;
  if (ZubCim::Resource::zubOffline(resource, source, value) != 0) {
    ZUBLIB_Log(LOG_ERR, "MigrateWork(139.r862): Problem scheduling offline of resource.");
    return ERR_CIM_CLIENT;
  }
  ZUBLIB_Log(LOG_INFO, "MigrateWork(135.r862): Schedule Offline '%s' CIM method result=%u", resource, value);
  if (value != ERR_SUCCESS) return value;
  return BusyWait(timeout, 1, source);
}

uint32_t CMigrateWork::Connect(const char* cluster, const char* side, int line, ZubCim::ClientRef& client) {
  _EZUBCONNSTATE eConnState = CONN_OK;
  uint32_t eErr = ClientFactory::create(cluster, client, eConnState);
  if (eErr == ERR_SUCCESS && eConnState == CONN_OK) return ERR_SUCCESS;
  ZUB_CHECK("MigrateWork(253.r862):", CONN_OK == eConnState);
  ZUBLIB_Log(LOG_ERR, "MigrateWork(%d.r862): Not migrating resource %s.  Could not connect to %s : %s.", line,
             m_xData.szResource, side, cluster);
  return eErr != ERR_SUCCESS ? eErr : ERR_CIM_CLIENT;
}

uint32_t CMigrateWork::Online(const char* node, const ZubCim::ClientRef& client) {
  const char* resource = m_xData.szResource;
  const unsigned timeout = g_cxSettings.GetSecondsSetting("resourceOnlineTimeout", kDefaultTimeout);
  if (!client) {
    uint32_t eErr = ZUBLIB_OnlineResource(resource, node);
    if (eErr != ERR_SUCCESS) return eErr;
    return BusyWait(timeout, 0, ZubCim::ClientRef());
  }
  uint32_t value = 0;
  if (ZubCim::Resource::zubOnline(resource, node, client, value) != 0) {
    ZUBLIB_Log(LOG_ERR, "MigrateWork(186.r862): Problem scheduling online of resource.");
    return ERR_CIM_CLIENT;
  }
  ZUBLIB_Log(LOG_INFO, "MigrateWork(190.r862): Online '%s' CIM method result=%u", resource, value);
  if (value != ERR_SUCCESS) return value;
  return BusyWait(timeout, 0, client);
}

void CMigrateWork::FallBack(const ZubCim::ClientRef& destination, const ZubCim::ClientRef& source) {
  const char* resource = m_xData.szResource;
  const char* doubt = DestinationQuiet(destination);
  if (doubt) {
    if (strcmp(doubt, "unreadable") == 0)
      ZUBLIB_Log(LOG_CRIT,
                 "MigrateWork(200.r862): Online of resource %s at cluster %s failed and its state there cannot be read: "
                 "leaving it offline at source cluster %s.",
                 resource, m_xData.szDestination, m_xData.szSource);
    else
      ZUBLIB_Log(LOG_CRIT,
                 "MigrateWork(202.r862): Online of resource %s at cluster %s failed, but it is %s there: not bringing "
                 "it back online at source cluster %s.",
                 resource, m_xData.szDestination, doubt, m_xData.szSource);
    return;
  }
  ZUBLIB_Log(LOG_CRIT,
             "MigrateWork(204.r862): Online of resource %s at cluster %s failed: bringing it back online at source "
             "cluster %s.",
             resource, m_xData.szDestination, m_xData.szSource);
  // On whichever node the source picks. Without a client the source is
  // this cluster, as Offline decided.
  const bool here = Local(m_xData.szSource) && g_bMaster.load();
  uint32_t eErr = here || source ? Online("", source) : ERR_CIM_CLIENT;
  ZUBLIB_Log(LOG_CRIT, "MigrateWork(206.r862): Online of resource %s back at source cluster %s: status %d", resource,
             m_xData.szSource, static_cast<int>(eErr));
}

// The destination's cluster services may still finish the online (a master
// node lost in the middle takes the engine's busy flag with it, while the
// services go on loading or restart the resource on another node). So the
// resource counts as gone from there only when it reads neither primary nor
// busy (a change the services have under way reads busy) once the busy
// spell is over and again after a pause long enough for a takeover; all of
// it bounded by the online's time-out. Null when quiet, else why not.
const char* CMigrateWork::DestinationQuiet(const ZubCim::ClientRef& destination) {
  const unsigned timeout = g_cxSettings.GetSecondsSetting("resourceOnlineTimeout", kDefaultTimeout);
  CStatusClock* clock = s_pClock.load();
  timeval start, now;
  clock->Now(&start);
  bool quietOnce = false;
  for (;;) {
    int state = RES_SECONDARY;
    bool busy = false;
    const bool read = StateAt(destination, &state, &busy);
    if (read && state == RES_PRIMARY) return "primary";
    const bool quiet = read && !busy;
    if (quiet && quietOnce) return nullptr;
    quietOnce = quiet;
    clock->Now(&now);
    const int64_t left = static_cast<int64_t>(timeout) - (now.tv_sec - start.tv_sec);
    const char* why = !read ? "unreadable" : busy ? "busy" : "not yet settled";
    if (left <= 0) return why;
    const unsigned pause = quiet ? kTakeoverSeconds : kPollSeconds;
    if (!Pause(static_cast<unsigned>(std::min<int64_t>(pause, left)))) return why;
  }
}

std::vector<std::string> CMigrateWork::GroupClusters() const {
  std::vector<std::string> clusters;
  g_cxStatus.GetPeerNames(&clusters);
  // And the resource's preferred peers: a process that holds no peer list
  // (a tool running the engine in itself) knows only those.
  if (_XZUBRESOURCE* info = ZUBLIB_AllocResource()) {
    snprintf(info->szName, sizeof info->szName, "%s", m_xData.szResource);
    if (ZUBENG_GetResourceInfo(info) == ERR_SUCCESS)
      for (const _XZUBRESOURCEPEER* p = info->pPeers; p; p = p->pNext)
        if (std::none_of(clusters.begin(), clusters.end(),
                         [p](const std::string& c) { return zub::SameName(c.c_str(), p->szName); }))
          clusters.emplace_back(p->szName);
    ZUBLIB_FreeResource(info, 1);
  }
  return clusters;
}

void CMigrateWork::RunningElsewhere(ZubCim::ClientRef& destination) {
  const char* resource = m_xData.szResource;
  for (const std::string& cluster : GroupClusters()) {
    const char* name = cluster.c_str();
    if (zub::SameName(name, m_xData.szDestination) || (m_xData.szSource[0] && zub::SameName(name, m_xData.szSource)) ||
        (m_szUnreachable[0] && zub::SameName(name, m_szUnreachable)))
      continue;
    if (Local(name) && (Local(m_xData.szDestination) || Local(m_xData.szSource))) continue;
    ZubCim::ClientRef client;
    const bool here = Local(name) && g_bMaster.load();
    if (!here) {
      // Tried whatever the cached state says: a link that just came back
      // may not show in it yet.
      _EZUBCONNSTATE eConnState = CONN_OK;
      if (ClientFactory::create(name, client, eConnState) != ERR_SUCCESS || eConnState != CONN_OK) continue;
    }
    int state = RES_SECONDARY;
    bool busy = false;
    if (!StateAt(client, &state, &busy) || state != RES_PRIMARY) continue;
    ZUBLIB_Log(LOG_CRIT,
               "MigrateWork(170.r862): Resource %s is primary on cluster %s: bringing it online there, not at cluster "
               "%s.",
               resource, name, m_xData.szDestination);
    snprintf(m_xData.szDestination, sizeof m_xData.szDestination, "%s", name);
    snprintf(m_xData.szNode, sizeof m_xData.szNode, "%s", "");
    destination = client;
    return;
  }
}

bool CMigrateWork::StateAt(const ZubCim::ClientRef& client, int* state, bool* busy) {
  const char* resource = m_xData.szResource;
  if (!client) {
    bool changing = false;
    if (g_cxStatus.CheckBusyFlag(resource, *busy) != ERR_SUCCESS ||
        g_cxStatus.CheckChanging(resource, changing) != ERR_SUCCESS ||
        g_cxStatus.GetResourceState(resource, *state) != ERR_SUCCESS)
      return false;
    *busy = *busy || changing;
    return true;
  }
  return ZubMig::ReadPeerState(client, resource, state, busy);
}

void CMigrateWork::Cleanup(const ZubCim::ClientRef& source) {
  if (!source) {
    ZUBENG_SchedulePostMigrateCleanup(m_xData.szResource, CLEANUP_RESCAN);
    return;
  }
  uint32_t value = 0;
  ZubCim::Resource::zubPostMigrateCleanup(m_xData.szResource, CLEANUP_RESCAN, source, value);
}

uint32_t CMigrateWork::BusyWait(unsigned timeout, int mustBeSecondary, const ZubCim::ClientRef& client) {
  const char* resource = m_xData.szResource;
  if (timeout == 0) timeout = kDefaultTimeout;
  CStatusClock* clock = s_pClock.load();
  timeval start;
  clock->Now(&start);
  uint32_t eErr = ERR_SUCCESS;
  for (;;) {
    ZUBLIB_Log(LOG_INFO, "MigrateWork(373.r862): Waiting for ZUB to complete work on resource %s ...", resource);
    if (client ? PollPeer(mustBeSecondary, client, &eErr) : PollLocal(mustBeSecondary, &eErr)) break;
    timeval now;
    clock->Now(&now);
    if (now.tv_sec - start.tv_sec >= static_cast<time_t>(timeout)) {
      eErr = ERR_TIMEOUT;
      break;
    }
    if (!Pause(kPollSeconds)) {
      ZUBLIB_Log(LOG_INFO, "MigrateWork(478.r862): Stopped waiting for resource %s: the engine is shutting down",
                 resource);
      eErr = ERR_UNKNOWN;
      break;
    }
  }
  ZUBLIB_Log(LOG_INFO, "MigrateWork(483.r862): ... status for work on resource %s : %d\n", resource,
             static_cast<int>(eErr));
  return eErr;
}

bool CMigrateWork::PollPeer(int mustBeSecondary, const ZubCim::ClientRef& client, uint32_t* result) {
  int state = 0;
  bool busy = false;
  if (!StateAt(client, &state, &busy)) {
    ZUBLIB_Log(LOG_ERR, "MigrateWork(425.r862): Problem getting status for resource %s : %s(%d)", m_xData.szResource,
               client->lastError().c_str(), client->errorCode());
    return false;
  }
  if (busy) return false;
  return CheckState(state, mustBeSecondary, true, result);
}

bool CMigrateWork::PollLocal(int mustBeSecondary, uint32_t* result) {
  const char* resource = m_xData.szResource;
  bool busy = false;
  uint32_t eErr = g_cxStatus.CheckBusyFlag(resource, busy);
  if (eErr != ERR_SUCCESS) {
    ZUBLIB_Log(LOG_ERR, "MigrateWork(460.r862): Problem getting status for resource %s : %d", resource,
               static_cast<int>(eErr));
    return false;
  }
  if (busy) return false;
  int state = 0;
  eErr = g_cxStatus.GetResourceState(resource, state);
  if (eErr != ERR_SUCCESS) {
    *result = eErr;
    return true;
  }
  return CheckState(state, mustBeSecondary, false, result);
}

// An offline must leave the resource secondary at the source; an online
// must leave it primary at the destination, or it runs nowhere.
bool CMigrateWork::CheckState(int state, int mustBeSecondary, bool peer, uint32_t* result) {
  const char* resource = m_xData.szResource;
  *result = ERR_SUCCESS;
  if (mustBeSecondary && state != 1) {
    ZUBLIB_Log(LOG_CRIT, "MigrateWork(%d.r862): Offline of resource %s failed.  Resource is not secondary on source cluster %s.",
               peer ? 413 : 448, resource, m_xData.szSource);
    *result = ERR_UNKNOWN;
  } else if (!mustBeSecondary && state != 0) {
    ZUBLIB_Log(LOG_CRIT, "MigrateWork(%d.r862): Online of resource %s failed.  Resource is not primary on destination cluster %s.",
               peer ? 415 : 450, resource, m_xData.szDestination);
    *result = ERR_UNKNOWN;
  }
  return true;
}

bool CMigrateWork::Pause(unsigned seconds) {
  CStatusClock* clock = s_pClock.load();
  timeval begin, now;
  clock->Now(&begin);
  for (;;) {
    if (IsWorkCancelled()) return false;
    clock->Now(&now);
    if (Microseconds(now) - Microseconds(begin) >= static_cast<int64_t>(seconds) * 1000000) return true;
    clock->SleepOneSecond();
  }
}
