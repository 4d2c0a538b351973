// Status engine: the node's cache of cluster, resource and peer records, and how it is kept current.
// One refresh of the cache (timer loop) and the refresh of an announced
// change (another node wrote a cluster or resource object).
#include <exception>
#include <list>

#include "zubeng/refresh.h"
#include "statusinternal.h"
#include "zub/zuberror.h"
#include "zub/zubrecordops.h"
#include "zubeng/errors.h"
#include "zubeng/registration.h"
#include "zubeng/vekhandle.h"

uint32_t CZubStatus::RefreshStatus() {
  std::list<XZUBRESOURCENAME> names;
  uint32_t rc = ZUBENG_GetResourceNames(&names, true);
  if (rc != ERR_SUCCESS) {
    ZUBLIB_Log(LOG_ERR, "Status(2016.r862): Error getting resource names: %d", rc);
    return rc;
  }
  CStatusLock lock(*this);
  if (!lock) return ERR_LOCK;
  if (!m_pxCluster) return ERR_NOT_MEMBER;

  _XZUBCLUSTER& cluster = m_pxCluster->xCluster;
  if (cluster.dwRevision < m_pxCluster->dwNeededRevision || !(cluster.dwFlags & ZUB_CLUSTER_ENABLED)) {
    ZUB_STATUS_DEBUG("Status(2041.r862): Cluster: Performing refresh.  Current = %d, Needed = %d.",
                     static_cast<int>(cluster.dwRevision), static_cast<int>(m_pxCluster->dwNeededRevision));
    ReadClusterInfo(0);
  }

  // Peers: one status per peer of the cluster's peer list.
  for (_XZUBPEERSTATUS* s = m_pxCluster->pPeerStatus; s; s = s->pNext) s->dwFlags |= ZUB_PEER_MARK;
  for (_XZUBPEER* peer = cluster.pPeers; peer; peer = peer->pNext) {
    if (_XZUBPEERSTATUS* s = FindPeerStatus(peer->szName)) {
      s->dwFlags &= ~ZUB_PEER_MARK;
      continue;
    }
    _XZUBPEERSTATUS* s = ZUBLIB_AllocPeerStatus();
    if (!s) return ERR_NO_MEMORY;
    ZubStatus::SetName(s->szName, peer->szName);
    s->dwState = CONN_UNKNOWN;
    struct timeval now;
    m_pClock->Now(&now);
    s->llDownSince = now.tv_sec;
    s->llDownSinceUsec = now.tv_usec;
    s->pNext = m_pxCluster->pPeerStatus;
    m_pxCluster->pPeerStatus = s;
  }
  m_pxCluster->pPeerStatus = ZubStatus::RemoveIf(
      m_pxCluster->pPeerStatus, [](_XZUBPEERSTATUS* s) { return (s->dwFlags & ZUB_PEER_MARK) != 0; },
      [](_XZUBPEERSTATUS* s) { ZUBLIB_FreePeerStatus(s, 0); });

  // Resources: one per name the cluster services list.
  for (_XZUBRESOURCEDATA* d = m_pxResources; d; d = d->pNext) d->dwState |= ZUB_RESDATA_MARK;
  try {
    for (const XZUBRESOURCENAME& name : names) {
      _XZUBRESOURCEDATA* d = FindResource(name.szName);
      if (!d) {
        rc = ReadResourceInfo(name.szName, 0);
        if (rc != ERR_SUCCESS) return rc;
        continue;
      }
      if (name.dwRevision > d->dwNeededRevision) {
        d->dwNeededRevision = name.dwRevision;
        if (g_bMaster.load()) ZUBENG_RefreshCacheOnAllNodes(0, 0, name.szName, name.dwRevision);
      }
      d->dwState &= ~ZUB_RESDATA_MARK;
      if (d->dwRevision >= d->dwNeededRevision && !(d->dwState & ZUB_RESDATA_REREAD)) continue;
      ZUB_STATUS_DEBUG("Status(2176.r862): Performing refresh of resource %s.  Current = %d, Needed = %d.",
                       name.szName, static_cast<int>(d->dwRevision), static_cast<int>(d->dwNeededRevision));
      rc = ReadResourceInfo(name.szName, 0);
      if (rc != ERR_SUCCESS) return rc;
    }
  } catch (std::exception& e) {
    return ZUBENG_TranslateStdException(e, "Status(2192.r862):");
  }

  m_pxResources = ZubStatus::RemoveIf(
      m_pxResources, [](_XZUBRESOURCEDATA* d) { return (d->dwState & ZUB_RESDATA_MARK) != 0; },
      [this](_XZUBRESOURCEDATA* d) {
        UnindexResource(d);
        ZUBLIB_FreeResourceData(d, 0);
      });
  return ERR_SUCCESS;
}

uint32_t CZubStatus::RefreshLocalCache(int cluster, uint32_t clusterRevision, const char* resource,
                                       uint32_t resourceRevision) {
  CStatusLock lock(*this);
  if (!lock) return ERR_LOCK;
  if (!g_bMember.load()) return ERR_NOT_MEMBER;
  uint32_t rc = ERR_SUCCESS;
  if (cluster) {
    ZUB_STATUS_DEBUG("Status(1527.r862): Refreshing cluster.  Revision = %d.", static_cast<int>(clusterRevision));
    rc = ReadClusterInfo(clusterRevision);
    if (rc != ERR_SUCCESS) {
      RefreshCache.store(1);
      return rc;
    }
  }
  if (resource && strcmp(resource, "*") == 0) {
    ZUB_STATUS_DEBUG("Status(1556.r862): Refreshing all resources");
    // Marked for the next refresh rather than dropped: a dropped record
    // would take its busy flag with it, and an online, offline or migration
    // still running would no longer keep a second one out.
    for (_XZUBRESOURCEDATA* d = m_pxResources; d; d = d->pNext) d->dwState |= ZUB_RESDATA_REREAD;
  } else if (resource && *resource) {
    ZUB_STATUS_DEBUG("Status(1540.r862): Refresing resource %s.  Revision = %d.", resource,
                     static_cast<int>(resourceRevision));
    try {
      rc = ReadResourceInfo(resource, resourceRevision);
    } catch (std::exception& e) {
      rc = ZUBENG_TranslateStdException(e, "Status(1540.r862):");
    }
  }
  RefreshCache.store(1);
  return rc;
}
