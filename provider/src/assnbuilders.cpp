// Builders of the eight association classes. Each association carries the
// paths of its two ends as its keys (and, as an instance, as its only two
// properties).
#include "objectpaths.h"
#include "providercommon.h"
#include "providerdata.h"

namespace {

// Every path built here takes the namespace of the request path, so both ends and the association
// share the namespace the caller asked in.
std::string Namespace(const CmpiObjectPath& request) { return request.getCIMObjectPath().getNameSpace(); }

// The association when it matches the request path: a request for one
// association (getInstance) gets that one, not merely one of its class.
CProviderData::XObject Association(uint32_t assocId, const CmpiObjectPath& request, const CmpiObjectPath& first,
                                   const CmpiObjectPath& second, const char** props, bool instances) {
  // The roles record for the association id gives the key names of its two ends; `first` always
  // goes under roles->first and `second` under roles->second, so callers must pass the ends in
  // that order.
  const XZUBPRVROLES* roles = ZubPrvRoles(assocId);
  CmpiObjectPath path(Namespace(request).c_str(), ZubPrvClassName(assocId));
  path.setKey(roles->first, CmpiData(first));
  path.setKey(roles->second, CmpiData(second));
  // The fully keyed path is compared with the request by ZubPrvPathMatches; on a mismatch the
  // result is std::nullopt and nothing is built, which lets a getInstance for one association
  // reject every other candidate.
  if (!ZubPrvPathMatches(path, request)) return std::nullopt;
  // When only names are wanted, the object is the keyed path with no instance.
  if (!instances) return CmpiObjectEx(std::move(path));
  CmpiInstanceEx inst(path);
  // The two end paths are the instance's only properties; `props` is handed to setFilteredProperty
  // so the caller's property list decides which of them are set.
  inst.setFilteredProperty(roles->first, CmpiData(first), props);
  inst.setFilteredProperty(roles->second, CmpiData(second), props);
  return CmpiObjectEx(static_cast<CmpiInstance&&>(inst));
}

}  // namespace

// The progenitor end is the Vek cluster path made from the cluster's szDN, and the cluster path is
// the other end; both come from the one cluster record in m_pClusterData.
CProviderData::XObject CProviderData::CreateClusterProgenitorAssnObject(const CmpiObjectPath& request,
                                                                        const char** props, bool instances) const {
  const std::string ns = Namespace(request);
  const _XZUBCLUSTER& c = m_pClusterData->xCluster;
  return Association(ZUBPRV_CLUSTER_PROGENITOR_ASSN, request, ZubPrvVekPath(ns, ZUBPRV_VEK_CLUSTER, c.szDN),
                     ZubPrvClusterPath(ns, c), props, instances);
}

// Same as the cluster progenitor, but both ends come from the resource `r`, the Vek end from its
// szDN.
CProviderData::XObject CProviderData::CreateResourceProgenitorAssnObject(const _XZUBRESOURCE& r,
                                                                         const CmpiObjectPath& request,
                                                                         const char** props, bool instances) const {
  const std::string ns = Namespace(request);
  return Association(ZUBPRV_RESOURCE_PROGENITOR_ASSN, request, ZubPrvVekPath(ns, ZUBPRV_VEK_RESOURCE, r.szDN),
                     ZubPrvResourcePath(ns, r), props, instances);
}

// Pairs the single cluster held in m_pClusterData with the resource inside `rd`; the cluster end
// comes first.
CProviderData::XObject CProviderData::CreateClusterResourceAssnObject(const _XZUBRESOURCEDATA& rd,
                                                                      const CmpiObjectPath& request,
                                                                      const char** props, bool instances) const {
  const std::string ns = Namespace(request);
  return Association(ZUBPRV_CLUSTER_RESOURCE_ASSN, request, ZubPrvClusterPath(ns, m_pClusterData->xCluster),
                     ZubPrvResourcePath(ns, rd.xResource), props, instances);
}

// The peer path is built from the peer status and the cluster together, and the cluster path is
// the first end.
CProviderData::XObject CProviderData::CreatePeerAssnObject(const _XZUBPEERSTATUS& ps, const CmpiObjectPath& request,
                                                           const char** props, bool instances) const {
  const std::string ns = Namespace(request);
  const _XZUBCLUSTER& c = m_pClusterData->xCluster;
  return Association(ZUBPRV_PEER_ASSN, request, ZubPrvClusterPath(ns, c), ZubPrvPeerPath(ns, ps, c), props,
                     instances);
}

// The xform end is built with the cluster's szDN; CreateResourceXformAssnObject builds the same
// kind of end with a resource's szDN instead.
CProviderData::XObject CProviderData::CreateClusterXformAssnObject(const _XZUBXFORM& x, const CmpiObjectPath& request,
                                                                   const char** props, bool instances) const {
  const std::string ns = Namespace(request);
  const _XZUBCLUSTER& c = m_pClusterData->xCluster;
  return Association(ZUBPRV_CLUSTER_XFORM_ASSN, request, ZubPrvClusterPath(ns, c), ZubPrvXformPath(ns, x, c.szDN),
                     props, instances);
}

// Both ends come from the same resource record in `rd`: the resource path first, then its status
// path.
CProviderData::XObject CProviderData::CreateResourceStatusAssnObject(const _XZUBRESOURCEDATA& rd,
                                                                     const CmpiObjectPath& request,
                                                                     const char** props, bool instances) const {
  const std::string ns = Namespace(request);
  return Association(ZUBPRV_RESOURCE_STATUS_ASSN, request, ZubPrvResourcePath(ns, rd.xResource),
                     ZubPrvResourceStatusPath(ns, rd.xResource), props, instances);
}

// The preferred peer path needs both the peer record `rp` and its resource `r`; the resource path
// is the first end.
CProviderData::XObject CProviderData::CreateResourcePreferredPeerAssnObject(const _XZUBRESOURCEPEER& rp,
                                                                            const _XZUBRESOURCE& r,
                                                                            const CmpiObjectPath& request,
                                                                            const char** props,
                                                                            bool instances) const {
  const std::string ns = Namespace(request);
  return Association(ZUBPRV_RESOURCE_PREFERRED_PEER_ASSN, request, ZubPrvResourcePath(ns, r),
                     ZubPrvPreferredPeerPath(ns, rp, r), props, instances);
}

// The xform end is built with the resource's szDN, so the same xform record yields a different
// path than under the cluster.
CProviderData::XObject CProviderData::CreateResourceXformAssnObject(const _XZUBXFORM& x, const _XZUBRESOURCE& r,
                                                                    const CmpiObjectPath& request,
                                                                    const char** props, bool instances) const {
  const std::string ns = Namespace(request);
  return Association(ZUBPRV_RESOURCE_XFORM_ASSN, request, ZubPrvResourcePath(ns, r), ZubPrvXformPath(ns, x, r.szDN),
                     props, instances);
}
