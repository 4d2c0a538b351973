// Deep copies of the list elements. A new element is always linked into the
// destination before its own texts and lists are copied, so that a failure
// half-way leaves everything owned by the destination.
#include <cstring>

#include "records_internal.h"
#include "zub/zuberror.h"
#include "zub/zubrecordops.h"

using zub::CListTail;
using zub::records::Slot;

namespace {
// Turns a failed allocation into a thrown ERR_NO_MEMORY; the record copies catch it and return it
// as a status code.
template <class T>
T* Must(T* p) {
  if (!p) throw ERR_NO_MEMORY;
  return p;
}

template <class T>
Slot<T> SlotOf(T** dst) {
  if (!dst) throw ERR_INVALID_PARAMETER;
  return Slot<T>(dst);
}

// Links element ahead of what head already holds. Copying A, B, C into an empty list gives C, B,
// A, and into a list holding X gives C, B, A, X.
template <class T>
void PutInFront(Slot<T> head, T* element) {
  element->pNext = head.get();
  head.set(element);
}

// A null source stores null. The old value in the slot is overwritten, not freed, so it must be
// empty or already released: new elements are zero-filled, and the record copies release first. If
// the allocation fails, Must throws before the slot is set.
void CopyText(void* dst, const char* src) {
  Slot<char> slot(dst);
  if (!src) {
    slot.set(nullptr);
    return;
  }
  size_t n = std::strlen(src) + 1;
  char* copy = Must(static_cast<char*>(ZUBLIB_Alloc(n)));
  std::memcpy(copy, src, n);
  slot.set(copy);
}
}  // namespace

void ZUBLIB_CopyString(char** dst, const char* src) {
  if (!dst) throw ERR_INVALID_PARAMETER;
  CopyText(dst, src);
}

void zub::records::AppendPeerStatuses(Slot<_XZUBPEERSTATUS> dst, const _XZUBPEERSTATUS* src) {
  // Elements are appended through CListTail, so statuses keep their source order. Resource peers,
  // rules, constructs and monitors are copied the same way, while peers, transformation rules,
  // scripts and parameters go through PutInFront.
  CListTail<_XZUBPEERSTATUS> tail(dst);
  for (; src; src = src->pNext) {
    _XZUBPEERSTATUS* copy = Must(ZUBLIB_AllocPeerStatus());
    std::memcpy(copy, src, sizeof *copy);
    tail.Append(copy);
  }
}

void ZUBLIB_CopyPeerStatusStruct(_XZUBPEERSTATUS*& dst, const _XZUBPEERSTATUS* src) {
  zub::records::AppendPeerStatuses(Slot<_XZUBPEERSTATUS>(&dst), src);
}

void ZUBLIB_CopyResourcePeerStruct(_XZUBRESOURCEPEER** dst, const _XZUBRESOURCEPEER* src) {
  CListTail<_XZUBRESOURCEPEER> tail(SlotOf(dst));
  for (; src; src = src->pNext) {
    _XZUBRESOURCEPEER* copy = Must(ZUBLIB_AllocResourcePeer());
    std::memcpy(copy, src, sizeof *copy);
    tail.Append(copy);
  }
}

void ZUBLIB_CopyPeerStruct(_XZUBPEER** dst, const _XZUBPEER* src) {
  // Only the name and address are copied; apart from its status list, every other field of the new
  // peer stays zero.
  Slot<_XZUBPEER> head = SlotOf(dst);
  for (; src; src = src->pNext) {
    _XZUBPEER* copy = Must(ZUBLIB_AllocPeer());
    std::memcpy(copy->szName, src->szName, sizeof copy->szName);
    std::memcpy(copy->szAddress, src->szAddress, sizeof copy->szAddress);
    PutInFront(head, copy);
    zub::records::AppendPeerStatuses(Slot<_XZUBPEERSTATUS>(&copy->pStatus), src->pStatus);
  }
}

void ZUBLIB_CopyXformStruct(_XZUBXFORM** dst, const _XZUBXFORM* src) {
  Slot<_XZUBXFORM> head = SlotOf(dst);
  for (; src; src = src->pNext) {
    _XZUBXFORM* copy = Must(ZUBLIB_AllocXform());
    copy->dwRegex = src->dwRegex;
    copy->xKey = src->xKey;
    PutInFront(head, copy);
    CopyText(&copy->pszSearch, src->pszSearch);
    CopyText(&copy->pszReplace, src->pszReplace);
    CopyText(&copy->pszDescription, src->pszDescription);
  }
}

void ZUBLIB_CopyNVPair(_XZUBNVPAIR** dst, const _XZUBNVPAIR* src) {
  Slot<_XZUBNVPAIR> head = SlotOf(dst);
  for (; src; src = src->pNext) {
    _XZUBNVPAIR* copy = Must(ZUBLIB_AllocNVPair());
    PutInFront(head, copy);
    CopyText(&copy->pszName, src->pszName);
    CopyText(&copy->pszValue, src->pszValue);
  }
}

void ZUBLIB_CopyScriptData(_XZUBSCRIPTDATA** dst, const _XZUBSCRIPTDATA* src) {
  Slot<_XZUBSCRIPTDATA> head = SlotOf(dst);
  for (; src; src = src->pNext) {
    _XZUBSCRIPTDATA* copy = Must(ZUBLIB_AllocScriptData());
    // The authorisation key belongs to one run of the original: not copied.
    copy->xKey = src->xKey;
    copy->wOrder = src->wOrder;
    copy->dwFlags = src->dwFlags;
    copy->dwScheme = src->dwScheme;
    copy->wPort = src->wPort;
    PutInFront(head, copy);
    CopyText(&copy->pszName, src->pszName);
    CopyText(&copy->pszDescription, src->pszDescription);
    CopyText(&copy->pszHost, src->pszHost);
    CopyText(&copy->pszNamespace, src->pszNamespace);
    CopyText(&copy->pszPrincipal, src->pszPrincipal);
    CopyText(&copy->pszCredentials, src->pszCredentials);
    CopyText(&copy->pszScript, src->pszScript);
    ZUBLIB_CopyNVPair(&copy->pParams, src->pParams);
  }
}

uint32_t ZUBLIB_CopyRuleConstructStruct(_XZUBRULECONSTRUCT** dst, const _XZUBRULECONSTRUCT* src) {
  if (!dst) return ERR_INVALID_PARAMETER;
  // These list copies return codes instead of throwing. On failure, the elements copied so far
  // stay in dst for the caller to release.
  CListTail<_XZUBRULECONSTRUCT> tail(dst);
  for (; src; src = src->pNext) {
    _XZUBRULECONSTRUCT* copy = ZUBLIB_AllocRuleConstruct();
    if (!copy) return ERR_NO_MEMORY;
    std::memcpy(copy, src, sizeof *copy);
    tail.Append(copy);
  }
  return ERR_SUCCESS;
}

uint32_t ZUBLIB_CopyRuleStruct(_XZUBRULE** dst, const _XZUBRULE* src) {
  if (!dst) return ERR_INVALID_PARAMETER;
  CListTail<_XZUBRULE> tail(dst);
  for (; src; src = src->pNext) {
    _XZUBRULE* copy = ZUBLIB_AllocRule();
    if (!copy) return ERR_NO_MEMORY;
    std::memcpy(copy->szCluster, src->szCluster, sizeof copy->szCluster);
    tail.Append(copy);
    // A failure inside a rule's constructs is returned at once, leaving that rule and its partly
    // copied constructs linked into dst.
    uint32_t eErr = ZUBLIB_CopyRuleConstructStruct(&copy->pConstructs, src->pConstructs);
    if (eErr != ERR_SUCCESS) return eErr;
  }
  return ERR_SUCCESS;
}

uint32_t ZUBLIB_CopyMonitorStruct(_XZUBMONITOR** dst, const _XZUBMONITOR* src) {
  if (!dst) return ERR_INVALID_PARAMETER;
  CListTail<_XZUBMONITOR> tail(dst);
  for (; src; src = src->pNext) {
    _XZUBMONITOR* copy = ZUBLIB_AllocMonitor();
    if (!copy) return ERR_NO_MEMORY;
    std::memcpy(copy, src, sizeof *copy);
    // The memcpy left the source's text pointer in this field. It must be cleared first because a
    // failing CopyText throws without setting the field, and freeing the destination would then
    // release the source's text.
    copy->pszParams = nullptr;
    tail.Append(copy);
    // Callers expect a status code here, never an exception.
    try {
      CopyText(&copy->pszParams, src->pszParams);
    } catch (_EZUBERROR eErr) {
      return eErr;
    }
  }
  return ERR_SUCCESS;
}
