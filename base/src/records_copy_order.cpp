// Copies in directory order. The record copies put peers, transformation
// rules, scripts and script parameters in front of what the destination
// holds, which turns those lists around; these turn them back, so that what
// a caller reads, writes back or hands on keeps the order it was given.
#include "zub/zublist.h"
#include "zub/zubrecordops.h"

using zub::Reversed;

namespace {

_XZUBSCRIPTDATA* StraightenScripts(_XZUBSCRIPTDATA* scripts) {
  for (_XZUBSCRIPTDATA* s = scripts; s; s = s->pNext) s->pParams = Reversed(s->pParams);
  return Reversed(scripts);
}

void StraightenCluster(_XZUBCLUSTER* c) {
  c->pPeers = Reversed(c->pPeers);
  c->pXforms = Reversed(c->pXforms);
}

}  // namespace

void ZUBLIB_StraightenResource(_XZUBRESOURCE* r) {
  r->pXforms = Reversed(r->pXforms);
  r->pLoadScripts = StraightenScripts(r->pLoadScripts);
  r->pUnloadScripts = StraightenScripts(r->pUnloadScripts);
}

uint32_t ZUBLIB_CopyClusterInOrder(_XZUBCLUSTER* dst, const _XZUBCLUSTER* src) {
  uint32_t rc = ZUBLIB_CopyClusterStruct(dst, src);
  if (dst) StraightenCluster(dst);
  return rc;
}

uint32_t ZUBLIB_CopyClusterDataInOrder(_XZUBCLUSTERDATA* dst, const _XZUBCLUSTERDATA* src) {
  uint32_t rc = ZUBLIB_CopyClusterDataStruct(dst, src);
  if (dst) StraightenCluster(&dst->xCluster);
  return rc;
}

uint32_t ZUBLIB_CopyResourceInOrder(_XZUBRESOURCE* dst, const _XZUBRESOURCE* src) {
  uint32_t rc = ZUBLIB_CopyResourceStruct(dst, src);
  if (dst) ZUBLIB_StraightenResource(dst);
  return rc;
}
