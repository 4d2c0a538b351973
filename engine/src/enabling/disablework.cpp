// Enabling: the work that follows enabling, disabling or resetting resources for the group.
// The disable work item, and the clearing of the whole cluster.
#include "disablework.h"

#include <string.h>

#include <exception>
#include <list>

#include "enablingwait.h"
#include "zub/zuberror.h"
#include "zub/zublog.h"
#include "zub/zubrecordops.h"
#include "zub/zubtrace.h"
#include "zubeng/directory.h"
#include "zubeng/errors.h"
#include "zubeng/refresh.h"
#include "zubeng/registration.h"
#include "zubeng/vekhandle.h"
#include "zubeng/status.h"

// The item is queued with priority 50. If strnlen reaches ZUB_NAME_SIZE, there is no terminator
// within the buffer's size, so the constructor throws instead of copying.
CDisableWork::CDisableWork(const char* resource) : CWork(50) {
  if (!resource || !*resource || strnlen(resource, ZUB_NAME_SIZE) >= ZUB_NAME_SIZE) throw ERR_INVALID_PARAMETER;
  strcpy(m_szResource, resource);
}

// An empty name marks the whole-cluster item, and DoWork tests only the first character.
CDisableWork::CDisableWork() : CWork(50) { m_szResource[0] = '\0'; }

CDisableWork* CDisableWork::ForCluster() { return new CDisableWork(); }

CDisableWork::~CDisableWork() = default;

void CDisableWork::Dump(void*) const {
  ZUBLIB_Log(LOG_INFO, "DisableWork(293.r862): Disable Work - Resource: %s\n", m_szResource);
  ZUBLIB_Log(LOG_INFO, "DisableWork(294.r862): Priority: %d\n", static_cast<int>(priority));
}

uint32_t CDisableWork::DoWork() {
  // A cancel during the settle pause ends the item with ERR_UNKNOWN, before anything is changed.
  if (!ZubEnabling::SettleWait(*this)) return ERR_UNKNOWN;
  // Disabling one resource needs nothing more here.
  uint32_t eErr = m_szResource[0] ? ERR_SUCCESS : DisableCluster();
  ZUB_CHECK("DisableWork(112.r862):", ERR_SUCCESS == eErr);
  return eErr;
}

// The cluster's own entry must be readable, but its content is not used; a failed read skips the
// loop. Each cached resource that has the enabled flag loses the flag and every peer, and is
// written back. A failure is kept in eErr while the loop goes on, so the last failure is returned.
uint32_t CDisableWork::DisableCluster() {
  CDsmlString dn = g_strClusterDN;
  CDsmlEntry entry;
  std::list<XZUBRESOURCENAME> names;
  uint32_t eErr = ZUBLIB_ReadEntry(dn.GetString(), false, &entry);
  if (eErr == ERR_SUCCESS) eErr = ZUBENG_GetResourceNames(&names, false);
  if (eErr == ERR_SUCCESS) {
    try {
      for (const XZUBRESOURCENAME& name : names) {
        _XZUBRESOURCE* resource = ZUBLIB_AllocResource();
        if (!resource) {
          eErr = ERR_NO_MEMORY;
          continue;
        }
        strcpy(resource->szName, name.szName);
        if (g_cxStatus.GetResourceInfo(resource) == ERR_SUCCESS && (resource->dwFlags & ZUB_RESOURCE_ENABLED)) {
          resource->dwFlags &= ~ZUB_RESOURCE_ENABLED;
          ZUBLIB_FreeResourcePeer(resource->pPeers, 1);
          resource->pPeers = nullptr;
          uint32_t rc = g_cxStatus.SetResourceInfo(resource);
          if (rc != ERR_SUCCESS) eErr = rc;
        }
        // Each allocated record is freed whether or not it was changed or written.
        ZUBLIB_FreeResource(resource, 1);
      }
    } catch (std::exception& e) {
      ZUBLIB_TraceFailed("DisableWork(221.r862):", "false");
      eErr = ZUBENG_TranslateStdException(e, "DisableWork(222.r862):");
    }
  }
  // Whatever failed, every node looks again at what the directory holds.
  g_cxStatus.ForceStatusUpdate();
  ZUBENG_RefreshCacheOnAllNodes(1, 0xFFFFFFFFu, nullptr, 0);
  ZUB_CHECK("DisableWork(231.r862):", ERR_SUCCESS == eErr);
  return eErr;
}
