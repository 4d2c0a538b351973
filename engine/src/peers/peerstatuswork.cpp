// Peers: the connections to the peer clusters, their credentials and their status queries.
// A peer's status query: its peers and resources copied into a report for the status engine.
#include "peers/peerstatuswork.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>

#include "cimxml/calldeadline.h"

#include "zub/zuberror.h"
#include "zub/zublist.h"
#include "zub/zublog.h"
#include "zub/zubrecordops.h"
#include "zub/zubtrace.h"
#include "zubcim/peer.h"
#include "zubcim/resourcestatus.h"
#include "zubeng/errors.h"
#include "zubeng/peers.h"
#include "zubeng/status.h"

namespace {

// The peer's view of its peers, appended in the peer's order: 0, 1020 when
// the peer cannot be asked, 1007.
uint32_t AddPeerStatuses(const ZubCim::ClientRef& client, _XZUBSTATUS* status) {
  ZubCim::PeerArray peers;
  if (ZubCim::Peer::getAllPeers(client, peers) != 0) return ERR_CIM_CLIENT;
  zub::CListTail<_XZUBPEERSTATUS> tail(&status->pPeerStatus);
  for (const ZubCim::PeerRef& peer : peers) {
    _XZUBPEERSTATUS* entry = ZUBLIB_AllocPeerStatus();
    if (!entry) return ERR_NO_MEMORY;
    std::snprintf(entry->szName, sizeof entry->szName, "%s", peer->getPeerClusterName().c_str());
    entry->dwFlags = peer->getFlags();
    entry->dwState = peer->getConnectionState();
    tail.Append(entry);
  }
  return ERR_SUCCESS;
}

// The state and location of every resource the peer serves, appended in the
// peer's order: 0, 1020, 1007.
uint32_t AddResourceStatuses(const ZubCim::ClientRef& client, _XZUBSTATUS* status) {
  ZubCim::ResourceStatusArray statuses;
  if (ZubCim::ResourceStatus::getAllResourceStatus(client, statuses) != 0) return ERR_CIM_CLIENT;
  zub::CListTail<_XZUBRESOURCESTATUS> tail(&status->pResourceStatus);
  for (const ZubCim::ResourceStatusRef& resource : statuses) {
    _XZUBRESOURCESTATUS* entry = ZUBLIB_AllocResourceStatus();
    if (!entry) return ERR_NO_MEMORY;
    std::snprintf(entry->szName, sizeof entry->szName, "%s", resource->getResourceName().c_str());
    std::snprintf(entry->szLocation, sizeof entry->szLocation, "%s", resource->getLocation().c_str());
    entry->dwState = resource->getState();
    entry->dwFlags = resource->getFlags();
    tail.Append(entry);
  }
  return ERR_SUCCESS;
}

}  // namespace

CPeerStatusWork::CPeerStatusWork(const char* peer, bool queued)
    : CWork(kStatusQueryPriority), m_bQueued(queued) {
  std::snprintf(m_szName, sizeof m_szName, "%s", peer ? peer : "");
}

CPeerStatusWork::~CPeerStatusWork() {
  if (m_pxStatus) ZUBLIB_FreeStatus(m_pxStatus);
}

void CPeerStatusWork::Dump(void*) const {
  ZUBLIB_Log(LOG_INFO, "PeerStatusWork(282.r862): Peer Status Work - Cluster: %s\n", m_szName);
  ZUBLIB_Log(LOG_INFO, "PeerStatusWork(283.r862): Priority: %d\n", static_cast<int>(priority));
}

uint32_t CPeerStatusWork::Connect(ZubCim::ClientRef& client, _EZUBCONNSTATE& state) {
  CStatusClock* clock = g_cxStatus.Clock();
  struct timeval start, now;
  clock->Now(&start);
  const auto realStart = std::chrono::steady_clock::now();
  const long bound = std::min<long>(kMasterRefreshSeconds, ZubEng::PeerAttemptBound().count());
  bool asked = false;
  for (;;) {
    int retryAfter = -1;
    uint32_t eErr;
    if (!asked) {
      eErr = ClientFactory::create(m_szName, client, state, &retryAfter);
    } else {
      CimXml::CallDeadline end(realStart + std::chrono::seconds(bound));
      eErr = ClientFactory::create(m_szName, client, state, &retryAfter);
    }
    // A 503 that names no wait says nothing of when the peer takes calls again.
    if (eErr != ERR_SUCCESS || state == CONN_OK || retryAfter <= 0) return eErr;
    // The peer's own wait, only when it leaves the query within its bound.
    // The time used is the longer of the status clock's (a test's clock
    // passes only while it sleeps) and the real one.
    const int wait = retryAfter;
    clock->Now(&now);
    const long real =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - realStart).count();
    const long used = std::max<long>(now.tv_sec - start.tv_sec, real);
    if (used + wait >= bound || g_cxStatus.Shutdown.load()) return eErr;
    if (!asked)
      ZUBLIB_Log(LOG_WARNING,
                 "PeerStatusWork(97.r862): Cluster %s is busy (HTTP 503): asking it again in %d s", m_szName, wait);
    asked = true;
    // Ends early on shutdown: the daemon does not wait for a busy peer.
    for (int i = 0; i < wait && !g_cxStatus.Shutdown.load(); ++i) clock->SleepOneSecond();
  }
}

uint32_t CPeerStatusWork::DoWork() {
  if (g_nLogLevel.load() > 0)
    ZUBLIB_Log(LOG_DEBUG, "PeerStatusWork(91.r862): Querying status of remote cluster %s", m_szName);
  uint32_t eErr = ERR_SUCCESS;
  _EZUBCONNSTATE eConnState = CONN_UNKNOWN;
  try {
    ZubCim::ClientRef client;
    if (Connect(client, eConnState) != ERR_SUCCESS || eConnState != CONN_OK) {
      // No report: the query failed (ZUBENG_GetStatus tells its caller so),
      // with the state the connection attempt found.
      eErr = ERR_CIM_CLIENT;
    } else {
      m_pxStatus = ZUBLIB_AllocStatus();
      if (!m_pxStatus) {
        eErr = ERR_NO_MEMORY;
      } else {
        std::snprintf(m_pxStatus->szName, sizeof m_pxStatus->szName, "%s", m_szName);
        eErr = AddPeerStatuses(client, m_pxStatus);
        if (eErr == ERR_SUCCESS) {
          eErr = AddResourceStatuses(client, m_pxStatus);
          // The peer's view of the group counts even when its resources
          // could not be read.
          g_cxStatus.ProcessStatus(m_pxStatus);
        }
      }
    }
  } catch (std::exception& e) {
    eErr = ZUBENG_TranslateStdException(e, "PeerStatusWork(199.r862):");
  }
  // Every failure ends as a connection state, so that the peer's down time
  // and automatic failover see it.
  if (eErr != ERR_SUCCESS && eConnState == CONN_OK) eConnState = CONN_UNKNOWN;
  g_cxStatus.UpdatePeerData(m_szName, eConnState);
  if (m_bQueued) g_cxStatus.StatusWorkComplete(m_szName);
  ZUB_CHECK("PeerStatusWork(205.r862):", CONN_OK == eConnState);
  ZUB_CHECK("PeerStatusWork(206.r862):", ERR_SUCCESS == eErr);
  return eErr;
}
