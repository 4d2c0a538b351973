// Status engine: the node's cache of cluster, resource and peer records, and how it is kept current.
// The cluster object: read into the cache, written from it, and set by the
// control files.
#include <exception>

#include "zubaff/failover.h"
#include "zubeng/enabling.h"
#include "zubeng/peerstatus.h"
#include "zubeng/refresh.h"
#include "dirform.h"
#include "documents/common.h"
#include "recordbackup.h"
#include "statusinternal.h"
#include "zub/zuberror.h"
#include "zub/zubrecordops.h"
#include "zubeng/directory.h"
#include "zubeng/registration.h"

using namespace ZubStatus;

namespace {
const uint32_t kAnyRevision = 0xFFFFFFFFu;
}  // namespace

uint32_t CZubStatus::ReadClusterInfo(uint32_t neededRevision) {
  if (!m_pxCluster && !(m_pxCluster = ZUBLIB_AllocClusterData())) return ERR_NO_MEMORY;
  if (neededRevision > m_pxCluster->dwNeededRevision) m_pxCluster->dwNeededRevision = neededRevision;
  _XZUBCLUSTER& cluster = m_pxCluster->xCluster;

  CDsmlString dn = g_strClusterDN;
  CDsmlEntry entry;
  uint32_t rc = ZUBLIB_ReadEntry(dn.GetString(), false, &entry);
  if (rc == ERR_SUCCESS) {
    SetName(cluster.szDN, dn.GetString());
    rc = ReadClusterEntry(entry, &cluster);
    // "Whatever the revision" is answered by any object that was read;
    // otherwise a node that missed a quick disable and enable would wait
    // for a revision that never comes.
    if (m_pxCluster->dwNeededRevision == kAnyRevision) m_pxCluster->dwNeededRevision = cluster.dwRevision;
  }
  if (cluster.dwRevision < m_pxCluster->dwNeededRevision) {
    // A replica that lags: try again within ten seconds.
    RefreshCache.store(1);
    return rc;
  }
  if (rc != ERR_SUCCESS) return rc;
  return ZubAff::ClusterChanged(&cluster);
}

uint32_t CZubStatus::WriteClusterInfo() { return WriteCluster(false); }

// raiseRevision: the cached revision was raised by one for a change; it is
// raised further when the object already holds that revision or a higher
// one, so that no node takes the change for one it has seen.
uint32_t CZubStatus::WriteCluster(bool raiseRevision) {
  if (!m_pxCluster || m_pxCluster->xCluster.qwSize != sizeof(_XZUBCLUSTER)) return ERR_INVALID_PARAMETER;
  _XZUBCLUSTER& cluster = m_pxCluster->xCluster;
  const bool enabled = cluster.dwFlags & ZUB_CLUSTER_ENABLED;
  bool disablePostlude = false;

  CDsmlString own, dn = g_strClusterDN;
  CDsmlEntry entry;
  uint32_t rc = ZUBLIB_GetThisClustersPeerXml(&own);
  if (rc == ERR_SUCCESS) rc = ZUBLIB_ReadEntry(dn.GetString(), false, &entry);
  if (rc == ERR_SUCCESS) {
    if (raiseRevision && enabled) {
      uint32_t stored = Number(Attribute(entry, ATTR_ZUBREVISION));
      if (stored != kAnyRevision && stored >= cluster.dwRevision) cluster.dwRevision = stored + 1;
    }
    try {
      CModList mods;
      if (!HasValue(Attribute(entry, ATTR_OBJECTCLASS), ZubEng::ClassName(CLASS_CLUSTER)))
        mods.AddClass(CLASS_CLUSTER);
      mods.Replace(ATTR_ZUBREVISION, Decimal(cluster.dwRevision));
      std::vector<CDsmlString> peers = Attribute(entry, ATTR_PEERS).GetStringValueArray();
      if (enabled) {
        bool listed = false;
        for (const CDsmlString& v : peers) listed = listed || ZUBLIB_IsThisClustersPeerXml(v.GetString());
        if (!listed) mods.Add(ATTR_PEERS, ZubEng::WrapCdata(own.GetString()));
      } else {
        for (const CDsmlString& v : peers) {
          if (!ZUBLIB_IsThisClustersPeerXml(v.GetString())) continue;
          if (!disablePostlude) ZUBENG_DisableClusterPrelude(m_pxResources);
          mods.DeleteValue(ATTR_PEERS, ZubEng::WrapCdata(v.GetString()));
          disablePostlude = true;
        }
      }
      if (cluster.dwFlags & ZUB_CLUSTER_AFF)
        mods.Replace(ATTR_AFFSTATE, "1");
      else
        mods.DeleteIfPresent(entry, ATTR_AFFSTATE);
      for (EAttr attr : {ATTR_SCRIPTS, ATTR_SETTINGS, ATTR_AFFSETTINGS, ATTR_NODEMAP, ATTR_AFFRULES,
                         ATTR_AFFMONITORS})
        mods.DeleteIfPresent(entry, attr);
      rc = AddClusterValues(cluster, &mods);
      if (rc == ERR_SUCCESS) rc = mods.Apply(dn.GetString(), false);
    } catch (_EZUBERROR e) {
      rc = e;
    } catch (std::exception&) {
      rc = ERR_NO_MEMORY;
    }
  }
  // Only a cluster that was taken out of its peers' view is disabled.
  if (rc == ERR_SUCCESS && disablePostlude) ZUBENG_DisableClusterPostlude();
  // Also after a failure: the other nodes re-read and converge on what the
  // directory holds.
  ZUBENG_RefreshCacheOnAllNodes(1, cluster.dwRevision ? cluster.dwRevision : kAnyRevision, nullptr, 0);
  return rc;
}

uint32_t CZubStatus::SetClusterInfo(const _XZUBCLUSTER* record) {
  if (!record || record->qwSize != sizeof(_XZUBCLUSTER)) return ERR_INVALID_PARAMETER;
  CStatusLock lock(*this);
  if (!lock) return ERR_LOCK;
  if (!m_pxCluster) return g_bMember.load() ? ERR_UNKNOWN : ERR_NOT_MEMBER;
  _XZUBCLUSTER& cluster = m_pxCluster->xCluster;
  // Changed in the cache and written from there; a write the directory
  // refuses gives the cache back what it held.
  CRecordBackup<_XZUBCLUSTER> backup(&cluster);
  if (!backup.Taken()) return ERR_NO_MEMORY;

  const uint32_t oldRevision = cluster.dwRevision;
  uint32_t rc = ZUBLIB_CopyClusterInOrder(&cluster, record);
  const bool enabled = cluster.dwFlags & ZUB_CLUSTER_ENABLED;
  cluster.dwRevision = enabled ? oldRevision + 1 : 0;
  if (rc == ERR_SUCCESS) rc = WriteCluster(true);
  if (rc != ERR_SUCCESS) backup.Restore();
  if (rc == ERR_SUCCESS) {
    // Keep the cached peer list as the write left the object: with the own
    // entry while enabled, without it while disabled.
    bool ownEntry = false;
    cluster.pPeers = RemoveIf(
        cluster.pPeers,
        [&](_XZUBPEER* p) {
          if (!ZUBENG_IsThisCluster(p->szName)) return false;
          ownEntry = true;
          return !enabled;
        },
        [](_XZUBPEER* p) { ZUBLIB_FreePeer(p, 0); });
    if (enabled && !ownEntry) {
      _XZUBPEER* p = ZUBLIB_AllocPeer();
      if (!p) {
        rc = ERR_NO_MEMORY;
      } else {
        CDsmlString address = g_strClusterIPAddress;
        SetName(p->szName, ClusterName().c_str());
        SetName(p->szAddress, address.GetString());
        p->pNext = cluster.pPeers;
        cluster.pPeers = p;
      }
    }
  }
  uint32_t aff = ZubAff::ClusterChanged(&cluster);
  return rc != ERR_SUCCESS ? rc : aff;
}

uint32_t CZubStatus::DisableAff() {
  CStatusLock lock(*this);
  if (!lock) return ERR_LOCK;
  if (!m_pxCluster) return g_bMember.load() ? ERR_UNKNOWN : ERR_NOT_MEMBER;
  const uint32_t flags = m_pxCluster->xCluster.dwFlags;
  m_pxCluster->xCluster.dwFlags &= ~ZUB_CLUSTER_AFF;
  uint32_t rc = WriteClusterInfo();
  if (rc != ERR_SUCCESS) m_pxCluster->xCluster.dwFlags = flags;  // as the directory still has it
  return rc;
}
