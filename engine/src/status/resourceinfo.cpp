// Status engine: the node's cache of cluster, resource and peer records, and how it is kept current.
// Resource objects: read into the cache, written from it, set by resource
// control and enabling, and the resource's state on this cluster.
#include <exception>

#include "zubeng/enabling.h"
#include "zubeng/refresh.h"
#include "dirform.h"
#include "recordbackup.h"
#include "statusinternal.h"
#include "zub/zuberror.h"
#include "zub/zubrecordops.h"
#include "zubeng/directory.h"
#include "zubeng/errors.h"
#include "zubeng/registration.h"
#include "zubeng/vekhandle.h"
#include "zubeng/xmldocs.h"

using namespace ZubStatus;

namespace {
// The directory holds a script document of at most this many characters.
const unsigned long kScriptMax = 0xFFFF;

bool ScriptTooLong(const _XZUBSCRIPTDATA* scripts) {
  for (const _XZUBSCRIPTDATA* s = scripts; s; s = s->pNext)
    if (ZUBENG_GetScriptXmlLength(s) > kScriptMax) return true;
  return false;
}
}  // namespace

uint32_t CZubStatus::ReadResourceInfo(const char* resource, uint32_t neededRevision) {
  CDsmlEntry entry;
  uint32_t rc = ZUBLIB_ReadEntry(resource, true, &entry);
  if (rc != ERR_SUCCESS) return rc;
  _XZUBRESOURCEDATA* d = FindResource(resource);
  const bool added = !d;
  if (added) {
    if (!(d = ZUBLIB_AllocResourceData())) return ERR_NO_MEMORY;
    d->pNext = m_pxResources;
    m_pxResources = d;
  }
  if (neededRevision > d->dwNeededRevision) d->dwNeededRevision = neededRevision;
  rc = ReadResourceEntry(entry, d);
  if (rc == ERR_SUCCESS) d->dwState &= ~ZUB_RESDATA_REREAD;
  if (d->dwRevision < d->dwNeededRevision) RefreshCache.store(1);
  if (added && g_bMaster.load()) ZUBENG_RefreshCacheOnAllNodes(0, 0, d->xResource.szName, d->dwRevision);
  return rc;
}

namespace {

// The directory part of a resource write: the modification and its
// announcement. *written tells whether the directory took it.
uint32_t WriteResourceObject(const _XZUBRESOURCE* resource, bool clusterEnabled, bool* written) {
  *written = false;
  if (!resource || !resource->szName[0]) return ERR_INVALID_PARAMETER;
  CDsmlEntry entry;
  uint32_t rc = ZUBLIB_ReadEntry(resource->szName, true, &entry);
  if (rc != ERR_SUCCESS) return rc;
  const bool enabled = resource->dwFlags & ZUB_RESOURCE_ENABLED;
  if (enabled && !clusterEnabled) return ERR_NOT_ENABLED;

  const uint32_t revision = Number(Attribute(entry, ATTR_REVISION)) + 1;
  try {
    CModList mods;
    if (!HasValue(Attribute(entry, ATTR_OBJECTCLASS), ZubEng::ClassName(CLASS_RESOURCE)))
      mods.AddClass(CLASS_RESOURCE);
    if (enabled) {
      mods.Replace(ATTR_ZUBREVISION, Decimal(resource->dwRevision ? resource->dwRevision : 1));
      mods.Replace(ATTR_STATE, resource->dwFlags & ZUB_RESOURCE_SECONDARY ? "1" : "0");
    } else {
      mods.DeleteIfPresent(entry, ATTR_ZUBREVISION);
    }
    mods.Replace(ATTR_REVISION, Decimal(revision));
    for (EAttr attr : {ATTR_PEERS, ATTR_SCRIPTS, ATTR_LOADSCRIPTS, ATTR_UNLOADSCRIPTS, ATTR_SETTINGS})
      mods.DeleteIfPresent(entry, attr);
    rc = AddResourceValues(*resource, &mods);
    if (rc != ERR_SUCCESS) return rc;
    mods.Replace(ATTR_PRIORITY, Decimal(resource->dwPriority));
    rc = mods.Apply(resource->szName, true);
  } catch (_EZUBERROR e) {
    return e;
  } catch (std::exception& e) {
    return ZUBENG_TranslateStdException(e, "Status(3302.r862):");
  }
  if (rc != ERR_SUCCESS) return rc;
  *written = true;
  ZUBENG_RefreshCacheOnAllNodes(0, 0, resource->szName, revision);
  return ERR_SUCCESS;
}

// The hooks tag or untag directory objects: only for what was written.
uint32_t ResourcePostlude(const _XZUBRESOURCE* resource) {
  return (resource->dwFlags & ZUB_RESOURCE_ENABLED) ? ZUBENG_EnableResourcePostlude(resource->szName)
                                                     : ZUBENG_DisableResourcePostlude(resource->szName);
}

}  // namespace

uint32_t CZubStatus::WriteResourceInfo(const _XZUBRESOURCE* resource) {
  bool written = false;
  uint32_t rc = WriteResourceObject(resource, (m_pxCluster && (m_pxCluster->xCluster.dwFlags & ZUB_CLUSTER_ENABLED)), &written);
  return written ? ResourcePostlude(resource) : rc;
}

uint32_t CZubStatus::AddResource(const _XZUBRESOURCE* resource) {
  _XZUBRESOURCEDATA* d = ZUBLIB_AllocResourceData();
  if (!d) return ERR_NO_MEMORY;
  d->pNext = m_pxResources;
  m_pxResources = d;
  uint32_t rc = ZUBLIB_CopyResourceInOrder(&d->xResource, resource);
  if (rc != ERR_SUCCESS) return rc;
  _XZUBRESOURCE& r = d->xResource;
  ResourceDN(r.szDN, r.szName);
  CDsmlEntry entry;
  rc = ZUBLIB_ReadEntry(r.szName, true, &entry);
  CDsmlAttribute state = Attribute(entry, ATTR_STATE);
  if (rc == ERR_SUCCESS && state.Size() > 0) {
    if (Number(state) != 0) {
      r.dwFlags |= ZUB_RESOURCE_SECONDARY;
      d->szLocation[0] = '\0';
    } else {
      r.dwFlags &= ~ZUB_RESOURCE_SECONDARY;
      SetName(d->szLocation, ClusterName().c_str());
    }
  }
  if ((r.dwFlags & ZUB_RESOURCE_ENABLED) && r.dwRevision == 0) r.dwRevision = 1;
  return rc;
}

uint32_t CZubStatus::SetResourceInfo(const _XZUBRESOURCE* resource) {
  if (!resource || resource->qwSize != sizeof(_XZUBRESOURCE) || !resource->szName[0]) return ERR_INVALID_PARAMETER;
  if (ScriptTooLong(resource->pLoadScripts) || ScriptTooLong(resource->pUnloadScripts)) return ERR_SCRIPT_TOO_LONG;

  unsigned int classes = 0;
  ZUBLIB_ClassifyObject(resource->szName, true, &classes);
  if (classes & OBJ_VOLUME_RESOURCE) {
    XZUBPOOLINFO pool;
    uint32_t rc = ZUBLIB_GetPoolVolInfo(resource->szName, &pool, true);
    uint32_t volumes = pool.dwVolumeCount;
    ZUBLIB_FreePoolVolInfo(&pool);
    if (rc != ERR_SUCCESS) return rc;
    if (volumes == 0) return ERR_POOL_WITHOUT_VOLUME;
  }

  CStatusLock lock(*this);
  if (!lock) return ERR_LOCK;
  // The record goes into the cache and is written from there; when the
  // directory refuses it the cache gets back what it held, so readers (and
  // the next online's scripts) never see a record the directory lacks.
  _XZUBRESOURCEDATA* d = FindResource(resource->szName);
  bool written = false;
  if (!d) {
    _XZUBRESOURCEDATA* const before = m_pxResources;
    uint32_t rc = AddResource(resource);
    if (rc == ERR_SUCCESS) rc = WriteResourceObject(&m_pxResources->xResource, (m_pxCluster && (m_pxCluster->xCluster.dwFlags & ZUB_CLUSTER_ENABLED)), &written);
    if (written) return ResourcePostlude(&m_pxResources->xResource);
    if (m_pxResources != before) {
      // AddResource put it at the head: taken back out.
      _XZUBRESOURCEDATA* added = m_pxResources;
      m_pxResources = added->pNext;
      added->pNext = nullptr;
      ZUBLIB_FreeResourceData(added, 1);
    }
    return rc;
  }
  _XZUBRESOURCE& r = d->xResource;
  CRecordBackup<_XZUBRESOURCE> backup(&r);
  if (!backup.Taken()) return ERR_NO_MEMORY;
  const uint32_t oldFlags = r.dwFlags, oldRevision = r.dwRevision;
  uint32_t rc = ZUBLIB_CopyResourceInOrder(&r, resource);
  r.dwFlags = resource->dwFlags | (oldFlags & (ZUB_RESOURCE_SECONDARY | ZUB_RESOURCE_FAILOVER));
  if (r.dwRevision == 0 && (r.dwFlags & ZUB_RESOURCE_ENABLED)) r.dwRevision = oldRevision ? oldRevision : 1;
  ResourceDN(r.szDN, r.szName);
  if (rc == ERR_SUCCESS) rc = WriteResourceObject(&r, (m_pxCluster && (m_pxCluster->xCluster.dwFlags & ZUB_CLUSTER_ENABLED)), &written);
  if (written) return ResourcePostlude(&r);
  backup.Restore();
  return rc;
}

uint32_t CZubStatus::UpdateResourceState(const char* resource, const char* location, _EZUBRESSTATE state) {
  if (!resource || !location) return ERR_INVALID_PARAMETER;
  CStatusLock lock(*this);
  if (!lock) return ERR_LOCK;
  _XZUBRESOURCEDATA* d = FindResource(resource);
  if (!d) return ERR_INVALID_OBJECT;
  _XZUBRESOURCE& r = d->xResource;
  const uint32_t oldFlags = r.dwFlags;
  if (state == RES_SECONDARY)
    r.dwFlags |= ZUB_RESOURCE_SECONDARY;
  else
    r.dwFlags &= ~ZUB_RESOURCE_SECONDARY;
  const bool moved = !SameName(d->szLocation, location);
  char oldLocation[ZUB_NAME_SIZE];
  SetName(oldLocation, d->szLocation);
  SetName(d->szLocation, location);
  if (r.dwFlags != oldFlags) {
    // A record the directory refused is not kept: the cache stays what the
    // directory holds, and the next refresh brings both in line with the
    // cluster services.
    uint32_t rc = WriteResourceInfo(&r);
    if (rc != ERR_SUCCESS) {
      r.dwFlags = oldFlags;
      SetName(d->szLocation, oldLocation);
    }
    return rc;
  }
  if (moved && g_bMaster.load()) ZUBENG_RefreshCacheOnAllNodes(0, 0, r.szName, 0);
  return ERR_SUCCESS;
}

uint32_t CZubStatus::ResourceEventHandler(const VEK_RESOURCE* resource) {
  if (!resource) return ERR_SUCCESS;
  char name[ZUB_NAME_SIZE];
  SetName(name, resource->name);
  {
    // Every member node hears the events: a node that becomes master knows
    // of a change that its predecessor started.
    CStatusLock lock(*this);
    if (!lock) return ERR_LOCK;
    if (_XZUBRESOURCEDATA* d = FindResource(name)) {
      if (ZubEng::IsChangingState(resource->state))
        d->dwState |= ZUB_RESDATA_CHANGING;
      else
        d->dwState &= ~ZUB_RESDATA_CHANGING;
    }
  }
  if (resource->state == VEK_STATE_RUNNING) UpdateResourceState(name, ClusterName().c_str(), RES_PRIMARY);
  return ERR_SUCCESS;
}
