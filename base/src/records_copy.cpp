// Deep copies of whole records. They catch what the list copies throw, so
// their callers only ever see status codes.
#include <cstddef>
#include <cstring>
#include <new>

#include "records_internal.h"
#include "zub/zuberror.h"
#include "zub/zubrecordops.h"

namespace {
constexpr uint32_t kEnabled = 0x1;

// Runs a copy step that may throw and turns the throw into its code.
template <class F>
uint32_t Guarded(F step) {
  try {
    step();
    return ERR_SUCCESS;
  } catch (_EZUBERROR eErr) {
    return eErr;
  } catch (const std::bad_alloc&) {
    return ERR_NO_MEMORY;
  }
}

// The fields in front of a record's lists and texts, which fill the rest of
// it: dst keeps its own lists, released and NULL by now, for the deep copy.
template <class T>
void CopyPlainFields(T* dst, const T* src) {
  std::memcpy(static_cast<void*>(dst), src, offsetof(T, pPeers));
}
static_assert(offsetof(_XZUBCLUSTER, pszNodeMap) + sizeof(char*) == sizeof(_XZUBCLUSTER), "lists last");
static_assert(offsetof(_XZUBRESOURCE, pszSettings) + sizeof(char*) == sizeof(_XZUBRESOURCE), "lists last");
}  // namespace

uint32_t ZUBLIB_CopyClusterStruct(_XZUBCLUSTER* dst, const _XZUBCLUSTER* src) {
  if (!dst || !src || dst == src) return ERR_INVALID_PARAMETER;
  zub::records::ReleaseClusterContents(dst);
  CopyPlainFields(dst, src);

  uint32_t eErr = ZUBLIB_CopyRuleStruct(&dst->pRules, src->pRules);
  if (eErr == ERR_SUCCESS) eErr = ZUBLIB_CopyMonitorStruct(&dst->pMonitors, src->pMonitors);
  if (eErr != ERR_SUCCESS) return eErr;
  return Guarded([&] {
    ZUBLIB_CopyPeerStruct(&dst->pPeers, src->pPeers);
    ZUBLIB_CopyXformStruct(&dst->pXforms, src->pXforms);
    ZUBLIB_CopyString(&dst->pszSettings, src->pszSettings);
    ZUBLIB_CopyString(&dst->pszAffSettings, src->pszAffSettings);
    ZUBLIB_CopyString(&dst->pszNodeMap, src->pszNodeMap);
  });
}

extern "C" uint32_t ZUBLIB_CopyClusterDataStruct(_XZUBCLUSTERDATA* dst, const _XZUBCLUSTERDATA* src) {
  if (!dst || !src || dst == src) return ERR_INVALID_PARAMETER;
  uint32_t eErr = ZUBLIB_CopyClusterStruct(&dst->xCluster, &src->xCluster);
  if (eErr != ERR_SUCCESS) return eErr;
  // The record owns its status list: the old one would otherwise be lost.
  ZUBLIB_FreePeerStatus(dst->pPeerStatus, 1);
  dst->pPeerStatus = nullptr;
  return Guarded([&] {
    zub::records::AppendPeerStatuses(zub::records::Slot<_XZUBPEERSTATUS>(&dst->pPeerStatus), src->pPeerStatus);
  });
}

uint32_t ZUBLIB_CopyResourceStruct(_XZUBRESOURCE* dst, const _XZUBRESOURCE* src) {
  if (!dst || !src || dst == src) return ERR_INVALID_PARAMETER;
  const uint32_t dwOldRevision = dst->dwRevision;
  zub::records::ReleaseResourceContents(dst);
  CopyPlainFields(dst, src);
  // An enabled record without a revision does not wipe the one we held.
  if (dst->dwRevision == 0 && (dst->dwFlags & kEnabled)) dst->dwRevision = dwOldRevision;

  return Guarded([&] {
    ZUBLIB_CopyResourcePeerStruct(&dst->pPeers, src->pPeers);
    ZUBLIB_CopyXformStruct(&dst->pXforms, src->pXforms);
    ZUBLIB_CopyScriptData(&dst->pLoadScripts, src->pLoadScripts);
    ZUBLIB_CopyScriptData(&dst->pUnloadScripts, src->pUnloadScripts);
    ZUBLIB_CopyString(&dst->pszSettings, src->pszSettings);
  });
}

namespace {
// The resource, location, state flags, revisions and tag of one element.
// Every element takes its revisions: a list copied without them (over IPC,
// for example) would show each resource at revision 0.
uint32_t CopyResourceElement(_XZUBRESOURCEDATA* dst, const _XZUBRESOURCEDATA* src) {
  uint32_t eErr = ZUBLIB_CopyResourceStruct(&dst->xResource, &src->xResource);
  std::memcpy(dst->szLocation, src->szLocation, sizeof dst->szLocation);
  dst->dwState = src->dwState;
  dst->dwRevision = src->dwRevision;
  dst->dwNeededRevision = src->dwNeededRevision;
  dst->qwSize = src->qwSize;
  return eErr;
}
}  // namespace

extern "C" uint32_t ZUBLIB_CopyResourceDataStruct(_XZUBRESOURCEDATA* dst, const _XZUBRESOURCEDATA* src,
                                                  int all) {
  if (!dst || !src || dst == src) return ERR_INVALID_PARAMETER;
  uint32_t eErr = CopyResourceElement(dst, src);
  dst->pNext = nullptr;
  if (!all || eErr != ERR_SUCCESS) return eErr;
  for (const _XZUBRESOURCEDATA* e = src->pNext; e; e = e->pNext) {
    _XZUBRESOURCEDATA* copy = ZUBLIB_AllocResourceData();
    if (!copy) return ERR_NO_MEMORY;
    copy->pNext = dst->pNext;  // directly behind the first: the rest comes out reversed
    dst->pNext = copy;
    eErr = CopyResourceElement(copy, e);
    if (eErr != ERR_SUCCESS) return eErr;
  }
  return ERR_SUCCESS;
}

ZUB_SDK_ALIAS(uint32_t, CopyClusterDataStruct, (_XZUBCLUSTERDATA*, const _XZUBCLUSTERDATA*));
ZUB_SDK_ALIAS(uint32_t, CopyResourceDataStruct, (_XZUBRESOURCEDATA*, const _XZUBRESOURCEDATA*, int));
