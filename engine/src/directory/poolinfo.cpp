// Directory helpers: reading, writing and classifying directory objects, and control-file requests.
// The server, pool and volume objects of a pool resource.
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "directory/attrs.h"
#include "zub/zuberror.h"
#include "zub/zubtrace.h"
#include "zubeng/directory.h"

namespace {

using namespace ZubEng::Names;
using ZubEng::DsmlText;
using ZubEng::FirstValue;

// Copies a value into a fixed field; a value that does not fit is refused
// rather than cut, which would name another object.
bool CopyField(char* field, size_t size, const std::string& value) {
  if (value.size() >= size || value.find('\0') != std::string::npos) return false;
  memcpy(field, value.c_str(), value.size() + 1);
  return true;
}

uint32_t FillPoolVolInfo(const char* resourceName, XZUBPOOLINFO* info, bool withVolumes) {
  CDsmlEntry resource;
  uint32_t err = ZUBLIB_ReadEntry(resourceName, true, &resource);
  if (err != ERR_SUCCESS) return err;
  unsigned int bits = 0;
  ZUBLIB_ClassifyObject(resource, &bits);
  if (!(bits & OBJ_VOLUME_RESOURCE)) return ERR_NO_POOL;
  if (!CopyField(info->szResourceDN, sizeof info->szResourceDN, DsmlText(resource.GetDN())) ||
      !CopyField(info->szServerDN, sizeof info->szServerDN, FirstValue(resource, ATTR_OLMSERVER)))
    return ERR_INVALID_PARAMETER;

  std::vector<CDsmlString> volumes =
      resource.GetAttribute(CDsmlString(ZubEng::AttrName(ATTR_VOLUMES))).GetStringValueArray();
  if (volumes.empty()) return ERR_SUCCESS;

  if (withVolumes) {
    info->pVolumes = static_cast<XZUBPOOLVOLUME*>(calloc(volumes.size(), sizeof(XZUBPOOLVOLUME)));
    if (!info->pVolumes) {
      ZUB_CHECK("Common(634.r862):", false);  // the list stays empty; the rest goes on
    } else {
      // Only whole entries count: the first volume that cannot be read or
      // does not fit ends the list.
      for (const CDsmlString& dn : volumes) {
        XZUBPOOLVOLUME* volume = &info->pVolumes[info->dwVolumeCount];
        CDsmlEntry entry;
        if (!CopyField(volume->szDN, sizeof volume->szDN, DsmlText(dn)) ||
            ZUBLIB_ReadEntry(volume->szDN, false, &entry) != ERR_SUCCESS ||
            !CopyField(volume->szName, sizeof volume->szName, FirstValue(entry, ATTR_HOSTRESOURCENAME))) {
          memset(volume, 0, sizeof *volume);
          break;
        }
        ++info->dwVolumeCount;
      }
    }
  }

  std::string first = DsmlText(volumes.front());
  CDsmlEntry volume;
  err = ZUBLIB_ReadEntry(first.c_str(), false, &volume);
  if (err != ERR_SUCCESS) return err;
  if (!CopyField(info->szPoolDN, sizeof info->szPoolDN, FirstValue(volume, ATTR_POOL)))
    return ERR_INVALID_PARAMETER;
  return ERR_SUCCESS;
}

}  // namespace

uint32_t ZUBLIB_GetPoolVolInfo(const char* resourceName, XZUBPOOLINFO* info, bool withVolumes) {
  if (!info) return ERR_INVALID_PARAMETER;
  memset(info, 0, sizeof *info);
  uint32_t eErr;
  try {
    eErr = FillPoolVolInfo(resourceName, info, withVolumes);
  } catch (...) {
    eErr = ERR_NO_MEMORY;  // the directory values are copied on the way
  }
  ZUB_CHECK("Common(658.r862):", ERR_SUCCESS == eErr);
  return eErr;
}

uint32_t ZUBLIB_FreePoolVolInfo(XZUBPOOLINFO* info) {
  if (info && info->pVolumes) {
    free(info->pVolumes);
    info->pVolumes = nullptr;
    info->dwVolumeCount = 0;
  }
  return ERR_SUCCESS;
}
