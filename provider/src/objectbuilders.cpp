// Builders of the six object classes.
#include <strings.h>

#include "objectpaths.h"
#include "providercommon.h"
#include "providerdata.h"
#include "zub/zublog.h"

namespace {

// Every built path takes the request's namespace, so the namespace test in ZubPrvPathMatches
// compares the namespace with itself.
std::string Namespace(const CmpiObjectPath& request) { return request.getCIMObjectPath().getNameSpace(); }

CmpiData Text(const std::string& s) { return CmpiData(s); }
// A null C string becomes an empty string property rather than a missing one.
CmpiData Text(const char* s) { return CmpiData(std::string(s ? s : "")); }
// The cast fixes the CMPI type as uint32, which the integer comparison in CmpiDataEx needs in
// order to match a request's uint32 key.
CmpiData UInt32(uint32_t v) { return CmpiData(static_cast<CMPIUint32>(v)); }
// The key the instance's path carries.
CmpiData InstanceID(const CmpiInstance& inst) { return CmpiData(inst.getPath().getKeyValue(kZubPrvInstanceID)); }

// The object on `path` when it matches the request: the path, or an
// instance whose properties `fill` sets.
template <class F>
CProviderData::XObject Finish(CmpiObjectPath&& path, const CmpiObjectPath& request, bool instances, F fill) {
  // A path that does not match the request yields no object, so enumerations skip it and
  // getInstance finds nothing.
  if (!ZubPrvPathMatches(path, request)) return std::nullopt;
  // When only paths are wanted, `fill` is never called.
  if (!instances) return CmpiObjectEx(std::move(path));
  CmpiInstanceEx inst(path);
  fill(inst);
  // Casting to CmpiInstance&& selects the base move constructor; CmpiInstanceEx adds only a
  // method.
  return CmpiObjectEx(static_cast<CmpiInstance&&>(inst));
}

}  // namespace

CProviderData::XObject CProviderData::CreateClusterObject(const CmpiObjectPath& request, const char** props,
                                                          bool instances) const {
  if (ZubPrvDebug()) ZUBLIB_Log(LOG_DEBUG, "ProviderData(625.r862): CProviderData::CreateClusterObject: BEGIN:");
  // The cluster record comes from m_pClusterData, which the caller must have filled with cluster
  // data.
  const _XZUBCLUSTER& c = m_pClusterData->xCluster;
  CmpiObjectPath path = ZubPrvClusterPath(Namespace(request), c);
  XObject o = Finish(std::move(path), request, instances, [&](CmpiInstanceEx& inst) {
    const std::string name = ZubPrvField(c.szName);
    // The InstanceID property copies the key from the instance's own path, so the property and the
    // key always agree; it is filtered like any other property.
    inst.setFilteredProperty(kZubPrvInstanceID, InstanceID(inst), props);
    // One name feeds four properties, and each of them is filtered against the list separately.
    for (const char* p : {"Name", "ElementName", "Caption", "zubClusterName"}) inst.setFilteredProperty(p, Text(name), props);
    inst.setFilteredProperty("zubFlags", UInt32(c.dwFlags), props);
    inst.setFilteredProperty("zubRevision", UInt32(c.dwRevision), props);
    // These optional fields are set only when their pointers are non-null. A null pointer leaves
    // the property absent, unlike Text(const char*), which would give "".
    if (const char* nodeMap = c.pszNodeMap) inst.setFilteredProperty("zubNodeMap", Text(nodeMap), props);
    if (const char* settings = c.pszSettings) inst.setFilteredProperty("zubSettings", Text(settings), props);
  });
  if (ZubPrvDebug()) ZUBLIB_Log(LOG_DEBUG, "ProviderData(696.r862): CProviderData::CreateClusterObject: END:");
  return o;
}

CProviderData::XObject CProviderData::CreateResourceObject(const _XZUBRESOURCEDATA& rd, const CmpiObjectPath& request,
                                                           const char** props, bool instances) const {
  const _XZUBRESOURCE& r = rd.xResource;
  // The path key uses the resource's DN, as the resource status path does, but the class name
  // differs, so their InstanceIDs differ.
  CmpiObjectPath path = ZubPrvResourcePath(Namespace(request), r);
  return Finish(std::move(path), request, instances, [&](CmpiInstanceEx& inst) {
    const std::string name = ZubPrvField(r.szName);
    inst.setFilteredProperty(kZubPrvInstanceID, InstanceID(inst), props);
    for (const char* p : {"Name", "ElementName", "Caption", "zubResourceName"}) inst.setFilteredProperty(p, Text(name), props);
    inst.setFilteredProperty("zubFlags", UInt32(r.dwFlags), props);
    inst.setFilteredProperty("zubPriority", UInt32(r.dwPriority), props);
    inst.setFilteredProperty("zubRevision", UInt32(r.dwRevision), props);
    if (const char* settings = r.pszSettings) inst.setFilteredProperty("zubSettings", Text(settings), props);
  });
}

CProviderData::XObject CProviderData::CreatePeerObject(const _XZUBPEERSTATUS& ps, const CmpiObjectPath& request,
                                                       const char** props, bool instances) const {
  if (ZubPrvDebug()) ZUBLIB_Log(LOG_DEBUG, "ProviderData(826.r862): CProviderData::CreatePeerObject: BEGIN:");
  const _XZUBCLUSTER& c = m_pClusterData->xCluster;
  // The peer's identity joins the peer name with the local cluster's DN, so the same peer name
  // under another cluster gives another path.
  CmpiObjectPath path = ZubPrvPeerPath(Namespace(request), ps, c);
  if (ZubPrvDebug()) {
    // The key is read here, before the path is moved into Finish.
    ZUBLIB_Log(LOG_DEBUG, "ProviderData(835.r862): CProviderData::CreatePeerObject: setKey: IID=%s cls=%s",
               path.getKey(kZubPrvInstanceID).getCString(), ZubPrvClassName(ZUBPRV_PEER));
    ZUBLIB_Log(LOG_DEBUG, "ProviderData(842.r862): CProviderData::CreatePeerObject: OP:");
  }
  XObject o = Finish(std::move(path), request, instances, [&](CmpiInstanceEx& inst) {
    if (ZubPrvDebug()) ZUBLIB_Log(LOG_DEBUG, "ProviderData(845.r862): CProviderData::CreatePeerObject: binstance:");
    const std::string name = ZubPrvField(ps.szName);
    inst.setFilteredProperty(kZubPrvInstanceID, InstanceID(inst), props);
    for (const char* p : {"ElementName", "Caption", "zubPeerClusterName"}) inst.setFilteredProperty(p, Text(name), props);
    inst.setFilteredProperty("zubConnectionState", UInt32(ps.dwState), props);
    inst.setFilteredProperty("zubFlags", UInt32(ps.dwFlags), props);
    // The URL comes from the first peer in the cluster's linked list whose name matches, ignoring
    // case. When no peer matches, zubPeerClusterURL is left unset.
    for (const _XZUBPEER* p = c.pPeers; p; p = p->pNext) {
      if (strcasecmp(ZubPrvField(p->szName).c_str(), name.c_str()) == 0) {
        inst.setFilteredProperty("zubPeerClusterURL", Text(ZubPrvField(p->szAddress)), props);
        break;
      }
    }
    // m_pConnections may be null, and then the loop is skipped and zubUserName is absent.
    // Otherwise the first connection whose name matches supplies the user.
    for (const _XZUBCONNECTION* k = m_pConnections ? m_pConnections->pConnections : nullptr; k; k = k->pNext) {
      if (strcasecmp(ZubPrvField(k->szName).c_str(), name.c_str()) == 0) {
        inst.setFilteredProperty("zubUserName", Text(ZubPrvField(k->szUser)), props);
        break;
      }
    }
  });
  if (ZubPrvDebug()) ZUBLIB_Log(LOG_DEBUG, "ProviderData(937.r862): CProviderData::CreatePeerObject: END:");
  return o;
}

CProviderData::XObject CProviderData::CreateResourceStatusObject(const _XZUBRESOURCEDATA& rd,
                                                                 const CmpiObjectPath& request, const char** props,
                                                                 bool instances) const {
  const _XZUBRESOURCE& r = rd.xResource;
  CmpiObjectPath path = ZubPrvResourceStatusPath(Namespace(request), r);
  return Finish(std::move(path), request, instances, [&](CmpiInstanceEx& inst) {
    const std::string name = ZubPrvField(r.szName);
    inst.setFilteredProperty(kZubPrvInstanceID, InstanceID(inst), props);
    for (const char* p : {"ElementName", "Caption"}) inst.setFilteredProperty(p, Text(name), props);
    inst.setFilteredProperty("zubLocation", Text(ZubPrvField(rd.szLocation)), props);
    // Only bit 30 of the resource's flags is taken: dwFlags 0x40000001 gives 1, and 0x00000001
    // gives 0.
    inst.setFilteredProperty("zubState", UInt32((r.dwFlags >> 30) & 1u), props);
    // zubFlags here carries the resource data's dwState, not the resource's dwFlags.
    inst.setFilteredProperty("zubFlags", UInt32(rd.dwState), props);
  });
}

CProviderData::XObject CProviderData::CreateXformObject(const _XZUBXFORM& x, const char* ownerDN,
                                                        const CmpiObjectPath& request, const char** props,
                                                        bool instances) const {
  // The path's identity is the rule's GUID text joined with ownerDN, so the same rule under two
  // owners gives two paths.
  CmpiObjectPath path = ZubPrvXformPath(Namespace(request), x, ownerDN);
  return Finish(std::move(path), request, instances, [&](CmpiInstanceEx& inst) {
    // dwData {1,2,3,4} gives "00000001:00000002:00000003:00000004", which is used for both
    // ElementName and zubID.
    const std::string id = ZubPrvGuidText(x.xKey);
    inst.setFilteredProperty(kZubPrvInstanceID, InstanceID(inst), props);
    inst.setFilteredProperty("ElementName", Text(id), props);
    inst.setFilteredProperty("zubID", Text(id), props);
    inst.setFilteredProperty("Caption", Text(x.pszDescription), props);
    inst.setFilteredProperty("zubSearchString", Text(x.pszSearch), props);
    inst.setFilteredProperty("zubReplaceString", Text(x.pszReplace), props);
    // Only the low byte survives: dwRegex 0x101 becomes 1.
    inst.setFilteredProperty("zubRegularExpression", CmpiData(static_cast<CMPIUint8>(x.dwRegex & 0xFF)), props);
  });
}

CProviderData::XObject CProviderData::CreateResourcePreferredPeerObject(const _XZUBRESOURCEPEER& rp,
                                                                        const _XZUBRESOURCE& r,
                                                                        const CmpiObjectPath& request,
                                                                        const char** props, bool instances) const {
  // The identity joins the preferred peer's name with the resource's DN.
  CmpiObjectPath path = ZubPrvPreferredPeerPath(Namespace(request), rp, r);
  return Finish(std::move(path), request, instances, [&](CmpiInstanceEx& inst) {
    const std::string name = ZubPrvField(rp.szName);
    inst.setFilteredProperty(kZubPrvInstanceID, InstanceID(inst), props);
    for (const char* p : {"ElementName", "Caption", "zubPeerClusterName"}) inst.setFilteredProperty(p, Text(name), props);
  });
}
