// Status engine: the node's cache of cluster, resource and peer records, and how it is kept current.
// Copies in and out of the cache that keep list order. The record copies
// put peers, transformation rules, scripts and script parameters in front,
// which reverses them; reversing once more gives the source's order.
#include "statusinternal.h"
#include "zub/zubrecordops.h"

namespace ZubStatus {
namespace {

_XZUBSCRIPTDATA* StraightenScripts(_XZUBSCRIPTDATA* scripts) {
  for (_XZUBSCRIPTDATA* s = scripts; s; s = s->pNext) s->pParams = Reversed<_XZUBNVPAIR>(s->pParams);
  return Reversed<_XZUBSCRIPTDATA>(scripts);
}

}  // namespace

uint32_t CopyCluster(_XZUBCLUSTER* dst, const _XZUBCLUSTER* src) {
  uint32_t rc = ZUBLIB_CopyClusterStruct(dst, src);
  dst->pPeers = Reversed<_XZUBPEER>(dst->pPeers);
  dst->pXforms = Reversed<_XZUBXFORM>(dst->pXforms);
  return rc;
}

void StraightenResource(_XZUBRESOURCE* r) {
  r->pXforms = Reversed<_XZUBXFORM>(r->pXforms);
  r->pLoadScripts = StraightenScripts(r->pLoadScripts);
  r->pUnloadScripts = StraightenScripts(r->pUnloadScripts);
}

uint32_t CopyResource(_XZUBRESOURCE* dst, const _XZUBRESOURCE* src) {
  uint32_t rc = ZUBLIB_CopyResourceStruct(dst, src);
  StraightenResource(dst);
  return rc;
}

}  // namespace ZubStatus
