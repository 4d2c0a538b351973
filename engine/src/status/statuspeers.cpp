// Status engine: the node's cache of cluster, resource and peer records, and how it is kept current.
// The peer side of the cache: queueing the peers' status queries, their
// connection states with the time each went down, and the status reports
// they send back.
#include <new>
#include <string>
#include <vector>

#include "zubaff/failover.h"
#include "peers/localstatuswork.h"
#include "peers/peerstatuswork.h"
#include "zubeng/migration.h"
#include "zubeng/refresh.h"
#include "statusinternal.h"
#include "zub/zuberror.h"
#include "zub/zubrecordops.h"
#include "zubeng/registration.h"
#include "zubeng/workqueue.h"

uint32_t CZubStatus::QueryRemotePeers() {
  CStatusLock lock(*this);
  if (!lock) return ERR_LOCK;
  if (!m_pxCluster) return ERR_NOT_MEMBER;
  uint32_t rc = ERR_SUCCESS;
  for (_XZUBPEERSTATUS* s = m_pxCluster->pPeerStatus; s; s = s->pNext) {
    if (s->dwFlags & ZUB_PEER_QUERYING) continue;
    CWork* work;
    try {
      if (ZUBENG_IsThisCluster(s->szName))
        work = new CLocalStatusWork(s->szName);
      else
        work = new CPeerStatusWork(s->szName, true);
    } catch (std::bad_alloc&) {
      return ERR_NO_MEMORY;
    }
    // The bit is the item's from here; it clears it when it is done.
    s->dwFlags |= ZUB_PEER_QUERYING;
    if (g_cxWorkQueue.AddWork(work)) {
      rc = ERR_SUCCESS;
    } else {
      s->dwFlags &= ~ZUB_PEER_QUERYING;
      work->Destroy(true);
      rc = ERR_UNKNOWN;
    }
  }
  return rc;
}

uint32_t CZubStatus::UpdatePeerData(const char* peer, _EZUBCONNSTATE state) {
  if (!peer) return ERR_INVALID_PARAMETER;
  struct timeval now;
  m_pClock->Now(&now);
  long secondsDown = 0;
  {
    CStatusLock lock(*this);
    if (!lock) return ERR_LOCK;
    if (!m_pxCluster) return g_bMember.load() ? ERR_UNKNOWN : ERR_NOT_MEMBER;
    _XZUBPEERSTATUS* s = FindPeerStatus(peer);
    if (!s) return ERR_NO_PEER_DATA;
    if (s->dwState != state) {
      ZUBLIB_Log(LOG_INFO, "Status(1056.r862): Connection state for peer %s changed to %d", peer,
                 static_cast<int>(state));
      if (state != CONN_OK) {
        if (s->dwState == CONN_OK) {
          s->llDownSince = now.tv_sec - 1;
          s->llDownSinceUsec = now.tv_usec;
        }
        // What a peer that cannot be reached reported earlier is stale.
        for (_XZUBPEER* p = m_pxCluster->xCluster.pPeers; p; p = p->pNext) {
          if (!ZubStatus::SameName(p->szName, peer)) continue;
          ZUBLIB_FreePeerStatus(p->pStatus, 1);
          p->pStatus = nullptr;
        }
      }
      if (g_bMaster.load()) ZUBENG_RefreshCacheOnAllNodes(1, 0, nullptr, 0);
    }
    s->dwState = state;
    if (!ZUBENG_IsThisCluster(peer) && state != CONN_OK && state != CONN_AUTHENTICATING)
      secondsDown = static_cast<long>(now.tv_sec - s->llDownSince);
  }
  return ZubAff::UpdateClusterConnection(peer, secondsDown);
}

uint32_t CZubStatus::StatusWorkComplete(const char* peer) {
  if (!peer) return ERR_INVALID_PARAMETER;
  CStatusLock lock(*this);
  if (!lock) return ERR_LOCK;
  if (!m_pxCluster) return g_bMember.load() ? ERR_UNKNOWN : ERR_NOT_MEMBER;
  _XZUBPEERSTATUS* s = FindPeerStatus(peer);
  if (!s) return ERR_NO_PEER_DATA;
  s->dwFlags &= ~ZUB_PEER_QUERYING;
  return ERR_SUCCESS;
}

uint32_t CZubStatus::ProcessStatus(_XZUBSTATUS* status) {
  if (!status || status->qwSize != sizeof(_XZUBSTATUS)) return ERR_INVALID_PARAMETER;
  CStatusLock lock(*this);
  if (!lock) return ERR_LOCK;
  if (!m_pxCluster) return ERR_UNKNOWN;
  std::vector<std::string> primary;
  // A report moved a resource in this cache. The master tells the other
  // nodes; another node asks its peers again at the announced period: its
  // master may have seen the move already and announce nothing, and a report
  // taken while a peer still stopped its copy would stand until the idle refresh.
  auto Moved = [this](const char* resource) {
    if (g_bMaster.load())
      ZUBENG_RefreshCacheOnAllNodes(0, 0, resource, 0);
    else
      RefreshCache.store(1);
  };

  // The report's peer statuses become the reporting peer's entry's; the
  // report keeps none, whether or not the peer list names the reporter.
  _XZUBPEERSTATUS* reported = status->pPeerStatus;
  status->pPeerStatus = nullptr;
  for (_XZUBPEER* p = m_pxCluster->xCluster.pPeers; p && reported; p = p->pNext) {
    if (!ZubStatus::SameName(p->szName, status->szName)) continue;
    ZUBLIB_FreePeerStatus(p->pStatus, 1);
    p->pStatus = reported;
    reported = nullptr;
  }
  ZUBLIB_FreePeerStatus(reported, 1);

  for (const _XZUBRESOURCESTATUS* r = status->pResourceStatus; r; r = r->pNext) {
    // The peer could not read where it runs: nothing to learn from it.
    if (r->dwFlags & ZUB_RESDATA_UNKNOWN) continue;
    _XZUBRESOURCEDATA* d = FindResource(r->szName);
    const bool secondaryHere = d && (d->xResource.dwFlags & ZUB_RESOURCE_SECONDARY);
    if (r->dwState != RES_PRIMARY) {
      // The peer we placed it at no longer runs it (its daemon died mid-way
      // through an offline, say): it runs there no more, not until the next move.
      if (secondaryHere && ZubStatus::SameName(d->szLocation, status->szName)) {
        ZubStatus::SetName(d->szLocation, "");
        Moved(d->xResource.szName);
      }
      continue;
    }
    primary.emplace_back(r->szName);
    if (!secondaryHere) continue;
    bool moved = !ZubStatus::SameName(d->szLocation, r->szLocation);
    ZubStatus::SetName(d->szLocation, r->szLocation);
    if (moved) Moved(d->xResource.szName);
  }
  lock.Unlock();
  // A peer that runs a resource it owes the offline of is asked for it now.
  ZUBENG_PeerReportsPrimary(status->szName, primary);
  return ERR_SUCCESS;
}

_EZUBCONNSTATE CZubStatus::GetConnectionStatus(const char* peer) {
  CStatusLock lock(*this);
  if (!lock || !peer) return CONN_UNKNOWN;
  _XZUBPEERSTATUS* s = FindPeerStatus(peer);
  return s ? static_cast<_EZUBCONNSTATE>(s->dwState) : CONN_UNKNOWN;
}

uint32_t CZubStatus::GetPeerNames(std::vector<std::string>* names) {
  if (!names) return ERR_INVALID_PARAMETER;
  CStatusLock lock(*this);
  if (!lock) return ERR_LOCK;
  std::vector<std::string> found{ZubStatus::ClusterName()};
  if (m_pxCluster)
    for (const _XZUBPEERSTATUS* s = m_pxCluster->pPeerStatus; s; s = s->pNext) found.push_back(s->szName);
  names->insert(names->end(), found.begin(), found.end());
  return ERR_SUCCESS;
}
