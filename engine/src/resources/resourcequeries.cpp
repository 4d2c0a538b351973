// The engine's resource queries: copies of what the status engine caches.
#include <string.h>

#include <exception>

#include "zub/zuberror.h"
#include "zub/zubrecordops.h"
#include "zubeng/errors.h"
#include "zubeng/resources.h"
#include "zubeng/status.h"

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

extern "C" uint32_t ZUBSDK_GetResourceInfo(_XZUBRESOURCE* resource) __attribute__((alias("ZUBENG_GetResourceInfo")));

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
