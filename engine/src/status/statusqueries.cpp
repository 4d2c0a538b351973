// Status engine: the node's cache of cluster, resource and peer records, and how it is kept current.
// Copies of the cache for the rest of the engine; the caller owns them.
#include <exception>
#include <new>

#include "peers/peerstatuswork.h"
#include "statusinternal.h"
#include "zub/zuberror.h"
#include "zub/zublist.h"
#include "zub/zubrecordops.h"
#include "zubeng/errors.h"

using namespace ZubStatus;

namespace {

// Turns a cached resource record into a caller's status entry: the secondary flag picks
// RES_SECONDARY or RES_PRIMARY, and the record's state bits are passed on without the cache's own
// mark, reread and changing bits.
void FillStatus(_XZUBRESOURCESTATUS* status, const _XZUBRESOURCEDATA* d) {
  SetName(status->szName, d->xResource.szName);
  SetName(status->szLocation, d->szLocation);
  status->dwState = (d->xResource.dwFlags & ZUB_RESOURCE_SECONDARY) ? RES_SECONDARY : RES_PRIMARY;
  // A change the cluster services have under way shows as busy: the flag
  // of the engine that started it may have gone with its node.
  status->dwFlags = d->dwState & ~(ZUB_RESDATA_MARK | ZUB_RESDATA_REREAD | ZUB_RESDATA_CHANGING);
  if (d->dwState & ZUB_RESDATA_CHANGING) status->dwFlags |= ZUB_RESDATA_BUSY;
}

}  // namespace

// The qwSize check makes the caller state which layout it allocated; with no cluster cached this
// returns ERR_UNKNOWN, where GetClusterData returns ERR_NO_DATA.
uint32_t CZubStatus::GetClusterInfo(_XZUBCLUSTER* cluster) {
  if (!cluster || cluster->qwSize != sizeof(_XZUBCLUSTER)) return ERR_INVALID_PARAMETER;
  CStatusLock lock(*this);
  if (!lock) return ERR_LOCK;
  if (!m_pxCluster) return ERR_UNKNOWN;
  return ZUBLIB_CopyClusterInOrder(cluster, &m_pxCluster->xCluster);
}

uint32_t CZubStatus::GetClusterData(_XZUBCLUSTERDATA* data) {
  if (!data || data->qwSize != sizeof(_XZUBCLUSTERDATA)) return ERR_INVALID_PARAMETER;
  CStatusLock lock(*this);
  if (!lock) return ERR_LOCK;
  if (!m_pxCluster) return ERR_NO_DATA;
  uint32_t rc = ZUBLIB_CopyClusterDataInOrder(data, m_pxCluster);
  // The needed revision is set from the cache after the copy, and the copy's return code is passed
  // on even when it failed.
  data->dwNeededRevision = m_pxCluster->dwNeededRevision;
  return rc;
}

uint32_t CZubStatus::GetResourceInfo(_XZUBRESOURCE* resource) {
  if (!resource || resource->qwSize != sizeof(_XZUBRESOURCE)) return ERR_INVALID_PARAMETER;
  CStatusLock lock(*this);
  if (!lock) return ERR_LOCK;
  // A name not in the cache gives ERR_INVALID_OBJECT and leaves the caller's record untouched.
  _XZUBRESOURCEDATA* d = FindResource(resource->szName);
  if (!d) return ERR_INVALID_OBJECT;
  return ZUBLIB_CopyResourceInOrder(resource, &d->xResource);
}

uint32_t CZubStatus::GetResourceData(_XZUBRESOURCEDATA* data) {
  if (!data || data->qwSize != sizeof(_XZUBRESOURCEDATA)) return ERR_INVALID_PARAMETER;
  CStatusLock lock(*this);
  if (!lock) return ERR_LOCK;
  // An empty name asks for every cached resource, starting at the list head; with an empty cache
  // that is ERR_NO_DATA rather than ERR_INVALID_OBJECT.
  const bool all = data->xResource.szName[0] == '\0';
  _XZUBRESOURCEDATA* d = all ? m_pxResources : FindResource(data->xResource.szName);
  if (!d) return all ? ERR_NO_DATA : ERR_INVALID_OBJECT;
  uint32_t rc = ZUBLIB_CopyResourceDataStruct(data, d, all ? 1 : 0);
  // Walks the caller's copy chain: the record passed in and any records chained to it through
  // pNext.
  for (_XZUBRESOURCEDATA* copy = data; copy; copy = copy->pNext) {
    ZUBLIB_StraightenResource(&copy->xResource);
    // What the object manager serves to the peers: a change the cluster
    // services have under way is busy there too.
    if (copy->dwState & ZUB_RESDATA_CHANGING) copy->dwState |= ZUB_RESDATA_BUSY;
  }
  // The revisions come from the first cached record found, so for the whole list they are those of
  // the head record only.
  data->dwRevision = d->dwRevision;
  data->dwNeededRevision = d->dwNeededRevision;
  return rc;
}

// A name of "*" fills the caller's status with the head record and allocates and chains one entry
// for each further record; a failed allocation returns ERR_NO_MEMORY with the entries chained so
// far left on the caller's list.
uint32_t CZubStatus::GetResourceData(const char* resource, _XZUBRESOURCESTATUS* status) {
  if (!resource || !status) return ERR_INVALID_PARAMETER;
  CStatusLock lock(*this);
  if (!lock) return ERR_LOCK;
  if (strcmp(resource, "*") != 0) {
    _XZUBRESOURCEDATA* d = FindResource(resource);
    if (!d) return ERR_INVALID_OBJECT;
    FillStatus(status, d);
    return ERR_SUCCESS;
  }
  // Unlike the other overload, an empty cache asked for "*" gives ERR_INVALID_OBJECT.
  if (!m_pxResources) return ERR_INVALID_OBJECT;
  FillStatus(status, m_pxResources);
  _XZUBRESOURCESTATUS* last = status;
  for (const _XZUBRESOURCEDATA* d = m_pxResources->pNext; d; d = d->pNext) {
    _XZUBRESOURCESTATUS* next = ZUBLIB_AllocResourceStatus();
    if (!next) return ERR_NO_MEMORY;
    FillStatus(next, d);
    last->pNext = next;
    last = next;
  }
  return ERR_SUCCESS;
}

uint32_t CZubStatus::GetResourceState(const char* resource, int& state) {
  if (!resource) return ERR_INVALID_PARAMETER;
  CStatusLock lock(*this);
  if (!lock) return ERR_LOCK;
  _XZUBRESOURCEDATA* d = FindResource(resource);
  if (!d) return ERR_INVALID_OBJECT;
  // 1 for a secondary resource, 0 otherwise; state is left as it was on every error return.
  state = (d->xResource.dwFlags & ZUB_RESOURCE_SECONDARY) ? 1 : 0;
  return ERR_SUCCESS;
}

uint32_t CZubStatus::GetRules(_XZUBRULE** rules) {
  if (!rules) return ERR_INVALID_PARAMETER;
  CStatusLock lock(*this);
  if (!lock) return ERR_LOCK;
  if (!m_pxCluster) return ERR_UNKNOWN;
  // The caller receives a copy of the cluster's rule list.
  return ZUBLIB_CopyRuleStruct(rules, m_pxCluster->xCluster.pRules);
}

uint32_t CZubStatus::GetMonitors(_XZUBMONITOR** monitors) {
  if (!monitors) return ERR_INVALID_PARAMETER;
  CStatusLock lock(*this);
  if (!lock) return ERR_LOCK;
  if (!m_pxCluster) return ERR_UNKNOWN;
  return ZUBLIB_CopyMonitorStruct(monitors, m_pxCluster->xCluster.pMonitors);
}

uint32_t CZubStatus::GetStatus(_XZUBSTATUS* status) {
  if (!status) return ERR_INVALID_PARAMETER;
  CStatusLock lock(*this);
  if (!lock) return ERR_LOCK;
  ZUB_STATUS_DEBUG("Status(323.r862): Current Cluster GetStatus:");
  for (const _XZUBRESOURCEDATA* d = m_pxResources; d; d = d->pNext) {
    if (!(d->xResource.dwFlags & ZUB_RESOURCE_ENABLED)) {
      ZUB_STATUS_DEBUG("Status(381.r862): Resource %s not ZUB enabled.", d->xResource.szName);
      continue;
    }
    ZUB_STATUS_DEBUG("Status(358.r862): Resource %s is ZUB enabled.", d->xResource.szName);
    ZUB_STATUS_DEBUG("Status(363.r862): building resource return struct. Cur:%d need:%d",
                     static_cast<int>(d->dwRevision), static_cast<int>(d->dwNeededRevision));
    // Only ZUB-enabled resources get an entry, and each is put in front of the caller's list, so
    // two cached records A then B come back as B, A, ahead of any entries already there.
    _XZUBRESOURCESTATUS* s = ZUBLIB_AllocResourceStatus();
    if (!s) return ERR_NO_MEMORY;
    FillStatus(s, d);
    s->pNext = status->pResourceStatus;
    status->pResourceStatus = s;
  }
  return ERR_SUCCESS;
}

extern "C" uint32_t ZUBENG_GetStatus(const char* cluster, _XZUBSTATUS* status) {
  if (!cluster || !*cluster || !status || status->qwSize != sizeof(_XZUBSTATUS)) return ERR_INVALID_PARAMETER;
  ZUB_STATUS_DEBUG("Status(109.r862): Querying the status of cluster %s", cluster);
  // The local cluster is answered from the cache; any other name is asked of its peer through a
  // status work item.
  if (ZUBENG_IsThisCluster(cluster)) {
    ZUB_STATUS_DEBUG("Status(113.r862): Querying current Cluster %s", cluster);
    return g_cxStatus.GetStatus(status);
  }
  ZUB_STATUS_DEBUG("Status(118.r862): Not current Cluster");
  CPeerStatusWork* work = nullptr;
  try {
    // Run here, not queued: it leaves the peer's query bit to a queued
    // query that may hold it.
    work = new CPeerStatusWork(cluster, false);
    uint32_t rc = work->DoWork();
    // Both lists are moved onto the tails of the caller's lists and the name copied; when the work
    // yields no status the caller's status is unchanged, but DoWork's code is still returned.
    if (_XZUBSTATUS* found = work->Status()) {
      SetName(status->szName, found->szName);
      zub::CListTail<_XZUBPEERSTATUS>(&status->pPeerStatus).AppendList(found->pPeerStatus);
      zub::CListTail<_XZUBRESOURCESTATUS>(&status->pResourceStatus).AppendList(found->pResourceStatus);
      // The found status gives up both lists, which now belong to the caller's status.
      found->pPeerStatus = nullptr;
      found->pResourceStatus = nullptr;
    }
    work->Destroy(false);
    return rc;
  } catch (std::exception&) {
    if (work) work->Destroy(false);
    return ERR_NO_MEMORY;
  }
}
