/*
 * Releases records and their lists. Record types that carry a size tag are checked first and
 * refused with ERR_INVALID_PARAMETER when the tag does not match. List elements carry no tag; they
 * go to ReleaseList with a function that frees each element's own texts and sublists before the
 * element itself. ReleaseClusterContents and ReleaseResourceContents free a record's lists and
 * texts and null those fields, leaving the record for the caller to refill or free.
 */
#include <cstdlib>

#include "records_internal.h"
#include "zub/zuberror.h"
#include "zub/zubrecordops.h"

using zub::records::ReleaseList;

namespace {
template <class T>
bool TagIs(const T* p) {
  // A null pointer fails as well. A cluster from ZUBLIB_AllocCluster has qwSize equal to
  // sizeof(_XZUBCLUSTER) and passes; a zeroed one built by hand has 0 and is refused.
  return p && p->qwSize == sizeof(T);
}
}  // namespace

// p must not be null. Nulling each field after its free lets the copies refill the record, and a
// second call then frees nothing twice.
void zub::records::ReleaseClusterContents(_XZUBCLUSTER* p) {
  ZUBLIB_FreePeer(p->pPeers, 1);
  p->pPeers = nullptr;
  ZUBLIB_FreeXform(p->pXforms, 1);
  p->pXforms = nullptr;
  ZUBLIB_Free(p->pszSettings);
  p->pszSettings = nullptr;
  ZUBLIB_Free(p->pszAffSettings);
  p->pszAffSettings = nullptr;
  ZUBLIB_Free(p->pszNodeMap);
  p->pszNodeMap = nullptr;
  ZUBLIB_FreeMonitor(p->pMonitors);
  p->pMonitors = nullptr;
  ZUBLIB_FreeRule(p->pRules);
  p->pRules = nullptr;
}

void zub::records::ReleaseResourceContents(_XZUBRESOURCE* p) {
  ZUBLIB_FreeResourcePeer(p->pPeers, 1);
  p->pPeers = nullptr;
  ZUBLIB_FreeXform(p->pXforms, 1);
  p->pXforms = nullptr;
  ZUBLIB_FreeScriptData(p->pLoadScripts, 1);
  p->pLoadScripts = nullptr;
  ZUBLIB_FreeScriptData(p->pUnloadScripts, 1);
  p->pUnloadScripts = nullptr;
  ZUBLIB_Free(p->pszSettings);
  p->pszSettings = nullptr;
}

extern "C" uint32_t ZUBLIB_FreeCluster(_XZUBCLUSTER* p, int withRecord) {
  if (!TagIs(p)) return ERR_INVALID_PARAMETER;
  zub::records::ReleaseClusterContents(p);
  // Pass 0 for a record embedded in another, such as the cluster inside _XZUBCLUSTERDATA, whose
  // storage belongs to the outer record.
  if (withRecord) std::free(p);
  return ERR_SUCCESS;
}

extern "C" uint32_t ZUBLIB_FreeClusterData(_XZUBCLUSTERDATA* p) {
  if (!TagIs(p)) return ERR_INVALID_PARAMETER;
  // The inner call checks the embedded cluster's own tag, which ZUBLIB_AllocClusterData sets. Its
  // result is not checked, and the outer record is freed either way.
  ZUBLIB_FreeCluster(&p->xCluster, 0);
  ZUBLIB_FreePeerStatus(p->pPeerStatus, 1);
  std::free(p);
  return ERR_SUCCESS;
}

extern "C" uint32_t ZUBLIB_FreeResource(_XZUBRESOURCE* p, int withRecord) {
  if (!TagIs(p)) return ERR_INVALID_PARAMETER;
  zub::records::ReleaseResourceContents(p);
  if (withRecord) std::free(p);
  return ERR_SUCCESS;
}

extern "C" uint32_t ZUBLIB_FreeResourceData(_XZUBRESOURCEDATA* p, int rest) {
  if (!TagIs(p)) return ERR_INVALID_PARAMETER;
  // An element further down with a wrong tag is not ours to touch: the walk
  // stops there.
  while (p) {
    // next is read before p is freed; with rest 0 it is null, so only the first element is
    // released.
    _XZUBRESOURCEDATA* next = rest ? p->pNext : nullptr;
    zub::records::ReleaseResourceContents(&p->xResource);
    std::free(p);
    // For example, in a list A, B, C where B's tag is wrong, A is freed and B and C are left as
    // they are.
    p = TagIs(next) ? next : nullptr;
  }
  return ERR_SUCCESS;
}

extern "C" uint32_t ZUBLIB_FreeStatus(_XZUBSTATUS* p) {
  if (!TagIs(p)) return ERR_INVALID_PARAMETER;
  ZUBLIB_FreePeerStatus(p->pPeerStatus, 1);
  ZUBLIB_FreeResourceStatus(p->pResourceStatus, 1);
  std::free(p);
  return ERR_SUCCESS;
}

// With withHead 0 the head stays, still tagged and with an empty connection list.
extern "C" uint32_t ZUBLIB_FreePeerConnections(_XZUBPEERCONNECTIONS* p, int withHead) {
  if (!TagIs(p)) return ERR_INVALID_PARAMETER;
  ZUBLIB_FreeConnection(p->pConnections, 1);
  p->pConnections = nullptr;
  if (withHead) std::free(p);
  return ERR_SUCCESS;
}

extern "C" uint32_t ZUBLIB_FreeMigrateData(_XZUBMIGRATEDATA* p) {
  if (!TagIs(p)) return ERR_INVALID_PARAMETER;
  std::free(p);
  return ERR_SUCCESS;
}

extern "C" uint32_t ZUBLIB_FreeRemoteResult(_XZUBREMOTERESULT* p) {
  if (!TagIs(p)) return ERR_INVALID_PARAMETER;
  ZUBLIB_Free(p->pszText);
  std::free(p);
  return ERR_SUCCESS;
}

// List elements have no tag, so these frees check nothing and always return ERR_SUCCESS. Each
// peer's status list is released before the peer.
extern "C" uint32_t ZUBLIB_FreePeer(_XZUBPEER* p, int rest) {
  ReleaseList(p, rest, [](_XZUBPEER* e) {
    ZUBLIB_FreePeerStatus(e->pStatus, 1);
    std::free(e);
  });
  return ERR_SUCCESS;
}

extern "C" uint32_t ZUBLIB_FreePeerStatus(_XZUBPEERSTATUS* p, int rest) {
  ReleaseList(p, rest, [](_XZUBPEERSTATUS* e) { std::free(e); });
  return ERR_SUCCESS;
}

extern "C" uint32_t ZUBLIB_FreeResourceStatus(_XZUBRESOURCESTATUS* p, int rest) {
  ReleaseList(p, rest, [](_XZUBRESOURCESTATUS* e) { std::free(e); });
  return ERR_SUCCESS;
}

extern "C" uint32_t ZUBLIB_FreeResourcePeer(_XZUBRESOURCEPEER* p, int rest) {
  ReleaseList(p, rest, [](_XZUBRESOURCEPEER* e) { std::free(e); });
  return ERR_SUCCESS;
}

extern "C" uint32_t ZUBLIB_FreeConnection(_XZUBCONNECTION* p, int rest) {
  ReleaseList(p, rest, [](_XZUBCONNECTION* e) { std::free(e); });
  return ERR_SUCCESS;
}

extern "C" uint32_t ZUBLIB_FreeXform(_XZUBXFORM* p, int rest) {
  ReleaseList(p, rest, [](_XZUBXFORM* e) {
    ZUBLIB_Free(e->pszSearch);
    ZUBLIB_Free(e->pszReplace);
    ZUBLIB_Free(e->pszDescription);
    std::free(e);
  });
  return ERR_SUCCESS;
}

extern "C" uint32_t ZUBLIB_FreeNVPair(_XZUBNVPAIR* p, int rest) {
  ReleaseList(p, rest, [](_XZUBNVPAIR* e) {
    ZUBLIB_Free(e->pszName);
    ZUBLIB_Free(e->pszValue);
    std::free(e);
  });
  return ERR_SUCCESS;
}

extern "C" uint32_t ZUBLIB_FreeScriptData(_XZUBSCRIPTDATA* p, int rest) {
  ReleaseList(p, rest, [](_XZUBSCRIPTDATA* e) {
    ZUBLIB_Free(e->pszName);
    ZUBLIB_Free(e->pszDescription);
    ZUBLIB_Free(e->pszHost);
    ZUBLIB_Free(e->pszNamespace);
    ZUBLIB_Free(e->pszPrincipal);
    ZUBLIB_Free(e->pszCredentials);
    ZUBLIB_Free(e->pszScript);
    // Script parameters are always released whole, with rest set, whatever rest was given for the
    // scripts.
    ZUBLIB_FreeNVPair(e->pParams, 1);
    std::free(e);
  });
  return ERR_SUCCESS;
}

extern "C" uint32_t ZUBLIB_FreeMonitor(_XZUBMONITOR* p) {
  // Monitors, rules and constructs always pass true for rest, since these frees take no rest flag.
  ReleaseList(p, true, [](_XZUBMONITOR* e) {
    ZUBLIB_Free(e->pszParams);
    std::free(e);
  });
  return ERR_SUCCESS;
}

extern "C" uint32_t ZUBLIB_FreeRule(_XZUBRULE* p) {
  ReleaseList(p, true, [](_XZUBRULE* e) {
    // A rule's constructs are released before the rule that points to them.
    ZUBLIB_FreeRuleConstruct(e->pConstructs);
    std::free(e);
  });
  return ERR_SUCCESS;
}

extern "C" uint32_t ZUBLIB_FreeRuleConstruct(_XZUBRULECONSTRUCT* p) {
  ReleaseList(p, true, [](_XZUBRULECONSTRUCT* e) { std::free(e); });
  return ERR_SUCCESS;
}

ZUB_SDK_ALIAS(uint32_t, FreeClusterData, (_XZUBCLUSTERDATA*));
ZUB_SDK_ALIAS(uint32_t, FreeResourceData, (_XZUBRESOURCEDATA*, int));
ZUB_SDK_ALIAS(uint32_t, FreePeerConnections, (_XZUBPEERCONNECTIONS*, int));
