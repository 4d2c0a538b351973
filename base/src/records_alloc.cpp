/*
 * Allocates the library's records. Every allocation goes through RawAlloc, which can be told to
 * fail after a set count and traces each failure with its caller's tag. Records come back
 * zero-filled, so their pointers and lists start out empty. Record types that the free functions
 * check also get qwSize set to their own size, and so do the records embedded in the cluster and
 * resource data records. ZUBLIB_AllocNVPairE also fills in copies of a name and a value.
 */
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "records_internal.h"
#include "zub/zubmemfault.h"
#include "zub/zubrecordops.h"
#include "zub/zubtrace.h"

namespace {
// Counts the allocations still allowed before every one fails; -1 turns the switch off. With 2,
// two allocations succeed and each later one returns null, because the count stays at 0.
std::atomic<int32_t> g_nAllocationsLeft{-1};  // -1: never fail

bool ShouldFail() {
  int32_t left = g_nAllocationsLeft.load(std::memory_order_relaxed);
  while (left >= 0) {
    if (left == 0) return true;
    // When it loses a race, compare_exchange_weak reloads left and the loop retries, so each
    // success takes exactly one unit even across threads. A reset to -1 in the meantime ends the
    // loop with no failure.
    if (g_nAllocationsLeft.compare_exchange_weak(left, left - 1)) return false;
  }
  return false;
}

// A zero-filled record of type T with its size tag when it has one.
template <class T>
T* NewRecord(const char* where) {
  T* p = static_cast<T*>(zub::records::RawAlloc(sizeof(T), where));
  if (p) std::memset(p, 0, sizeof(T));
  return p;
}

template <class T>
T* NewTagged(const char* where) {
  T* p = NewRecord<T>(where);
  // This tag is what ZUBLIB_FreeCluster and the other record frees check. A record of these types
  // made elsewhere must have it set before those functions will free it.
  if (p) p->qwSize = sizeof(T);
  return p;
}
}  // namespace

void* zub::records::RawAlloc(size_t size, const char* where) {
  void* p = ShouldFail() ? nullptr : std::malloc(size);
  if (!p) ZUBLIB_TraceFailed(where, "false");
  return p;
}

extern "C" void ZUBLIB_FailAllocationsAfter(int32_t count) {
  g_nAllocationsLeft.store(count < 0 ? -1 : count);
}

extern "C" void* ZUBLIB_Alloc(size_t size) { return zub::records::RawAlloc(size, "Memory(1163.r862):"); }

extern "C" uint32_t ZUBLIB_Free(void* p) {
  std::free(p);
  return ERR_SUCCESS;
}

extern "C" _XZUBCLUSTER* ZUBLIB_AllocCluster(void) { return NewTagged<_XZUBCLUSTER>("Memory(62.r862):"); }
extern "C" _XZUBRESOURCE* ZUBLIB_AllocResource(void) {
  return NewTagged<_XZUBRESOURCE>("Memory(161.r862):");
}
extern "C" _XZUBSTATUS* ZUBLIB_AllocStatus(void) { return NewTagged<_XZUBSTATUS>("Memory(246.r862):"); }
extern "C" _XZUBREMOTERESULT* ZUBLIB_AllocRemoteResult(void) {
  return NewTagged<_XZUBREMOTERESULT>("Memory(305.r862):");
}
extern "C" _XZUBPEER* ZUBLIB_AllocPeer(void) { return NewRecord<_XZUBPEER>("Memory(355.r862):"); }
extern "C" _XZUBRESOURCEPEER* ZUBLIB_AllocResourcePeer(void) {
  return NewRecord<_XZUBRESOURCEPEER>("Memory(406.r862):");
}
extern "C" _XZUBMONITOR* ZUBLIB_AllocMonitor(void) { return NewRecord<_XZUBMONITOR>("Memory(451.r862):"); }
extern "C" _XZUBRULE* ZUBLIB_AllocRule(void) { return NewRecord<_XZUBRULE>("Memory(500.r862):"); }
extern "C" _XZUBRULECONSTRUCT* ZUBLIB_AllocRuleConstruct(void) {
  return NewRecord<_XZUBRULECONSTRUCT>("Memory(542.r862):");
}
extern "C" _XZUBSCRIPTDATA* ZUBLIB_AllocScriptData(void) {
  return NewRecord<_XZUBSCRIPTDATA>("Memory(582.r862):");
}
extern "C" _XZUBNVPAIR* ZUBLIB_AllocNVPair(void) { return NewRecord<_XZUBNVPAIR>("Memory(667.r862):"); }
extern "C" _XZUBXFORM* ZUBLIB_AllocXform(void) { return NewRecord<_XZUBXFORM>("Memory(756.r862):"); }
extern "C" _XZUBPEERSTATUS* ZUBLIB_AllocPeerStatus(void) {
  return NewRecord<_XZUBPEERSTATUS>("Memory(805.r862):");
}
extern "C" _XZUBRESOURCESTATUS* ZUBLIB_AllocResourceStatus(void) {
  return NewRecord<_XZUBRESOURCESTATUS>("Memory(852.r862):");
}
extern "C" _XZUBPEERCONNECTIONS* ZUBLIB_AllocPeerConnections(void) {
  return NewTagged<_XZUBPEERCONNECTIONS>("Memory(901.r862):");
}
extern "C" _XZUBCONNECTION* ZUBLIB_AllocConnection(void) {
  return NewRecord<_XZUBCONNECTION>("Memory(960.r862):");
}
extern "C" _XZUBCLUSTERDATA* ZUBLIB_AllocClusterData(void) {
  _XZUBCLUSTERDATA* p = NewTagged<_XZUBCLUSTERDATA>("Memory(1010.r862):");
  // ZUBLIB_FreeClusterData releases the inner cluster through ZUBLIB_FreeCluster, which checks
  // this tag; without it, the inner lists and texts would stay allocated.
  if (p) p->xCluster.qwSize = sizeof(_XZUBCLUSTER);
  return p;
}
extern "C" _XZUBRESOURCEDATA* ZUBLIB_AllocResourceData(void) {
  _XZUBRESOURCEDATA* p = NewTagged<_XZUBRESOURCEDATA>("Memory(1067.r862):");
  if (p) p->xResource.qwSize = sizeof(_XZUBRESOURCE);
  return p;
}
extern "C" _XZUBMIGRATEDATA* ZUBLIB_AllocMigrateData(void) {
  return NewTagged<_XZUBMIGRATEDATA>("Memory(1122.r862):");
}

// A null name or value leaves that field null. Each copy is its own allocation, so the failure
// switch can stop the second one; the pair, with any name already copied, is then released.
extern "C" _XZUBNVPAIR* ZUBLIB_AllocNVPairE(const char* name, const char* value) {
  _XZUBNVPAIR* pair = ZUBLIB_AllocNVPair();
  if (!pair) return nullptr;
  auto dup = [](const char* text, char** out) {
    if (!text) return true;
    size_t n = std::strlen(text) + 1;
    *out = static_cast<char*>(ZUBLIB_Alloc(n));
    if (*out) std::memcpy(*out, text, n);
    return *out != nullptr;
  };
  if (!dup(name, &pair->pszName) || !dup(value, &pair->pszValue)) {
    ZUBLIB_FreeNVPair(pair, 0);
    return nullptr;
  }
  return pair;
}

extern "C" void ZUBLIB_DumpMemory(int) {}

ZUB_SDK_ALIAS(void*, Alloc, (size_t));
ZUB_SDK_ALIAS(uint32_t, Free, (void*));
ZUB_SDK_ALIAS(_XZUBPEER*, AllocPeer, (void));
ZUB_SDK_ALIAS(_XZUBRESOURCEPEER*, AllocResourcePeer, (void));
ZUB_SDK_ALIAS(_XZUBXFORM*, AllocXform, (void));
ZUB_SDK_ALIAS(_XZUBPEERSTATUS*, AllocPeerStatus, (void));
ZUB_SDK_ALIAS(_XZUBPEERCONNECTIONS*, AllocPeerConnections, (void));
ZUB_SDK_ALIAS(_XZUBCONNECTION*, AllocConnection, (void));
ZUB_SDK_ALIAS(_XZUBCLUSTERDATA*, AllocClusterData, (void));
ZUB_SDK_ALIAS(_XZUBRESOURCEDATA*, AllocResourceData, (void));
