// Status engine: the node's cache of cluster, resource and peer records, and how it is kept current.
// The status engine's exported functions, the cached resource's record among them.
#include <string.h>

#include <exception>

#include "ipc/dualname.h"
#include "zub/zuberror.h"
#include "zub/zubrecordops.h"
#include "zubeng/errors.h"
#include "zubeng/status.h"

extern "C" {

uint32_t ZUBLIB_SetClusterInfo(const _XZUBCLUSTER* cluster) { return g_cxStatus.SetClusterInfo(cluster); }

uint32_t ZUBLIB_DisableAff(void) { return g_cxStatus.DisableAff(); }

uint32_t ZUBLIB_SetResourceInfo(const _XZUBRESOURCE* resource) {
  try {
    return g_cxStatus.SetResourceInfo(resource);
  } catch (std::exception& e) {
    return ZUBENG_TranslateStdException(e, "Resource(1120.r862):");
  }
}

uint32_t ZUBLIB_GetRules(_XZUBRULE** rules) { return g_cxStatus.GetRules(rules); }

uint32_t ZUBLIB_GetMonitors(_XZUBMONITOR** monitors) { return g_cxStatus.GetMonitors(monitors); }
}

extern "C" uint32_t ZUBENG_GetResourceInfo(_XZUBRESOURCE* resource) {
  // A record from another deliverable: its name is a name only up to the
  // end of its field.
  if (resource && resource->qwSize == sizeof *resource) resource->szName[sizeof resource->szName - 1] = '\0';
  try {
    return g_cxStatus.GetResourceInfo(resource);
  } catch (std::exception& e) {
    return ZUBENG_TranslateStdException(e, "Resource(118.r862):");
  } catch (...) {
    return ERR_UNKNOWN;
  }
}

ZUBENG_ALSO_ZUBSDK(GetResourceInfo, uint32_t, (_XZUBRESOURCE*));

extern "C" uint32_t ZUBENG_IsZubEnabled(const char* resource, int* enabled) {
  if (!resource || strnlen(resource, ZUB_NAME_SIZE) >= ZUB_NAME_SIZE || !enabled) return ERR_INVALID_PARAMETER;
  _XZUBRESOURCE* info = ZUBLIB_AllocResource();
  if (!info) return ERR_NO_MEMORY;
  strcpy(info->szName, resource);
  uint32_t rc = ZUBENG_GetResourceInfo(info);
  if (rc == ERR_SUCCESS) *enabled = (info->dwFlags & ZUB_RESOURCE_ENABLED) ? 1 : 0;
  ZUBLIB_FreeResource(info, 1);
  return rc;
}
