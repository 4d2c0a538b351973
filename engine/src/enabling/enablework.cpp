// Enabling: the work that follows enabling, disabling or resetting resources for the group.
// The enable work item, and one of the system's object classes added to a directory object.
#include "enablework.h"

#include <string.h>

#include "enablingwait.h"
#include "directory/attrs.h"
#include "zub/zuberror.h"
#include "zub/zublog.h"
#include "zub/zubtrace.h"
#include "zubeng/directory.h"
#include "zubeng/enabling.h"

namespace {
using namespace ZubEng::Names;

// Builds a modification that adds one value to one attribute. It returns false when the value
// cannot be added, and ZUBENG_EnableObject reports that as ERR_NO_MEMORY.
bool OneValue(EAttr attr, const char* value, CDsmlModification* mod) {
  CDsmlAttribute attribute{CDsmlString(ZubEng::AttrName(attr))};
  if (!attribute.AddValue(CDsmlString(value))) return false;
  *mod = CDsmlModification(CDsmlModification::OP_ADD, attribute);
  return true;
}
}  // namespace

// Both additions go in a single ModifyEntry call: the object class value and the revision value
// "1". If either cannot be built, nothing is written.
uint32_t ZUBENG_EnableObject(const char* dn, const char* objectClass) {
  if (!dn || !objectClass) return ERR_INVALID_PARAMETER;
  CDsmlModification mods[2];
  uint32_t eErr = OneValue(ATTR_OBJECTCLASS, objectClass, &mods[0]) && OneValue(ATTR_ZUBREVISION, "1", &mods[1])
                      ? ZUBLIB_ModifyEntry(dn, false, mods, 2)
                      : ERR_NO_MEMORY;
  ZUB_CHECK("EnableWork(80.r862):", ERR_SUCCESS == eErr);
  return eErr;
}

// The item is queued with priority 80, where disable and reset items use 50. The name rules are
// those of CDisableWork.
CEnableWork::CEnableWork(const char* resource) : CWork(80) {
  if (!resource || !*resource || strnlen(resource, ZUB_NAME_SIZE) >= ZUB_NAME_SIZE) throw ERR_INVALID_PARAMETER;
  strcpy(m_szResource, resource);
}

CEnableWork::~CEnableWork() = default;

void CEnableWork::Dump(void*) const {
  ZUBLIB_Log(LOG_INFO, "EnableWork(193.r862): Enable Work - Resource: %s\n", m_szResource);
  ZUBLIB_Log(LOG_INFO, "EnableWork(194.r862): Priority: %d\n", static_cast<int>(priority));
}

uint32_t CEnableWork::DoWork() {
  if (!ZubEnabling::SettleWait(*this)) return ERR_UNKNOWN;
  XZUBPOOLINFO info;
  memset(&info, 0, sizeof info);
  // The resource name gives the server, pool and volume DNs. info is freed on the failure path
  // too.
  uint32_t eErr = ZUBLIB_GetPoolVolInfo(m_szResource, &info, true);
  if (!ZUB_CHECK("EnableWork(170.r862):", ERR_SUCCESS == eErr)) {
    ZUBLIB_FreePoolVolInfo(&info);
    return eErr;
  }
  // The server, pool and volumes are each tagged on their own. A failure on one does not stop the
  // others and does not change the item's result.
  ZUBENG_EnableObject(info.szServerDN, ZubEng::ClassName(CLASS_SERVER));
  ZUBENG_EnableObject(info.szPoolDN, ZubEng::ClassName(CLASS_POOL));
  for (uint32_t i = 0; i < info.dwVolumeCount; ++i)
    ZUBENG_EnableObject(info.pVolumes[i].szDN, ZubEng::ClassName(CLASS_VOLUME));
  ZUBLIB_FreePoolVolInfo(&info);
  return ERR_SUCCESS;
}
