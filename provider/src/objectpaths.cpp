/*
 * Builds the object paths of the model's classes in a given namespace. Most classes get one key,
 * InstanceID, made by KeyedPath from the class name and an identity. That identity is the object's
 * DN, or for peers, rules and preferred peers a "<id>:<DN>" string from Composite, cut to fit a DN
 * field. ZubPrvVekPath builds the one other shape, keyed by CreationClassName and Name. The
 * builders use these paths both to return objects and to match request paths.
 */
#include "objectpaths.h"

#include <cstdio>
#include <cstring>

#include "providercommon.h"
#include "providerdata.h"
#include "zub/zublog.h"

namespace {

// Identities of composite keys are formatted into a DN-sized field.
const size_t kIdentityMax = ZUB_DN_SIZE - 1;

CmpiObjectPath KeyedPath(const std::string& ns, uint32_t classId, const std::string& identity) {
  const char* cls = ZubPrvClassName(classId);
  CmpiObjectPath p(ns.c_str(), cls);
  std::string iid;
  // reserve only sets capacity; a longer class name or identity still fits, with a reallocation.
  iid.reserve(12 + 48 + identity.size());
  iid.append("Tarvex:ZUB:").append(cls).append(":").append(identity);
  p.setKey(kZubPrvInstanceID, CmpiData(std::move(iid)));
  return p;
}

// For example, "P1" and "cn=C1" give "P1:cn=C1". Anything past kIdentityMax characters is cut, so
// two long identities with the same prefix give the same InstanceID.
std::string Composite(uint32_t classId, const std::string& id, const std::string& dn) {
  std::string identity = id + ":" + dn;
  if (identity.size() > kIdentityMax) identity.resize(kIdentityMax);
  if (ZubPrvDebug()) {
    ZUBLIB_Log(LOG_DEBUG, "ProviderData(1644.r862): CProviderData::FormatInstanceID: TYP=%s:", ZubPrvClassName(classId));
    ZUBLIB_Log(LOG_DEBUG, "ProviderData(1645.r862): CProviderData::FormatInstanceID: OID=%s:", id.c_str());
    ZUBLIB_Log(LOG_DEBUG, "ProviderData(1646.r862): CProviderData::FormatInstanceID: FDN=%s:", dn.c_str());
    ZUBLIB_Log(LOG_DEBUG, "ProviderData(1647.r862): CProviderData::FormatInstanceID: IID=%s:", identity.c_str());
    ZUBLIB_Log(LOG_DEBUG, "ProviderData(1648.r862): CProviderData::FormatInstanceID: END:");
  }
  return identity;
}

}  // namespace

std::string ZubPrvGuidText(const _XZUBGUID& g) {
  char text[40];
  // Each of the four words is printed as eight lowercase hex digits. With three colons that is 35
  // characters plus the terminator, within the 40-byte buffer.
  std::snprintf(text, sizeof text, "%08x:%08x:%08x:%08x", g.dwData[0], g.dwData[1], g.dwData[2], g.dwData[3]);
  return text;
}

CmpiObjectPath ZubPrvClusterPath(const std::string& ns, const _XZUBCLUSTER& c) {
  return KeyedPath(ns, ZUBPRV_CLUSTER, ZubPrvField(c.szDN));
}

CmpiObjectPath ZubPrvResourcePath(const std::string& ns, const _XZUBRESOURCE& r) {
  return KeyedPath(ns, ZUBPRV_RESOURCE, ZubPrvField(r.szDN));
}

CmpiObjectPath ZubPrvResourceStatusPath(const std::string& ns, const _XZUBRESOURCE& r) {
  return KeyedPath(ns, ZUBPRV_RESOURCE_STATUS, ZubPrvField(r.szDN));
}

CmpiObjectPath ZubPrvPeerPath(const std::string& ns, const _XZUBPEERSTATUS& ps, const _XZUBCLUSTER& c) {
  return KeyedPath(ns, ZUBPRV_PEER, Composite(ZUBPRV_PEER, ZubPrvField(ps.szName), ZubPrvField(c.szDN)));
}

CmpiObjectPath ZubPrvXformPath(const std::string& ns, const _XZUBXFORM& x, const char* ownerDN) {
  // strnlen stops at ZUB_DN_SIZE, so an owner field without a terminator is read no further than
  // one DN field.
  std::string dn(ownerDN, strnlen(ownerDN, ZUB_DN_SIZE));
  return KeyedPath(ns, ZUBPRV_XFORM, Composite(ZUBPRV_XFORM, ZubPrvGuidText(x.xKey), dn));
}

CmpiObjectPath ZubPrvPreferredPeerPath(const std::string& ns, const _XZUBRESOURCEPEER& rp, const _XZUBRESOURCE& r) {
  return KeyedPath(ns, ZUBPRV_PREFERRED_PEER,
                   Composite(ZUBPRV_PREFERRED_PEER, ZubPrvField(rp.szName), ZubPrvField(r.szDN)));
}

// Unlike KeyedPath, this path has no InstanceID: CreationClassName repeats the class name, and
// Name holds the DN, bounded like ownerDN above.
CmpiObjectPath ZubPrvVekPath(const std::string& ns, uint32_t classId, const char* dn) {
  const char* cls = ZubPrvClassName(classId);
  CmpiObjectPath p(ns.c_str(), cls);
  p.setKey(kZubPrvCreationClassName, CmpiData(std::string(cls)));
  p.setKey(kZubPrvName, CmpiData(std::string(dn, strnlen(dn, ZUB_DN_SIZE))));
  return p;
}
