// The daemon records of one request and the CIM objects built from them.
//
// GetData fetches what a data mask asks for over the IPC; CreateObjects
// builds the objects of a class mask from those records, in the model's
// order, keeping those that match the request path. Builders give one
// object, or none when it does not match.
#pragma once

#include <stdint.h>

#include <optional>
#include <string>

#include "cmpiex.h"
#include "zub/zubrecords.h"

class CProviderData {
 public:
  CProviderData() = default;
  ~CProviderData();
  CProviderData(const CProviderData&) = delete;
  CProviderData& operator=(const CProviderData&) = delete;

  // 0 when every fetch of the mask succeeded, else the translated code of the
  // first that failed; a mask without any data bit gives 1. `resource`
  // names the one resource wanted; "" asks for all of them.
  CMPIrc GetData(uint32_t mask, const char* resource);
  CMPIrc GetData(uint32_t mask) { return GetData(mask, ""); }

  // Appends the objects of the class mask: paths, or instances with the
  // property list (null-terminated, null for all).
  void CreateObjects(CZubObjectList& list, uint32_t classMask, const CmpiObjectPath& request, const char** properties,
                     bool instances) const;

  typedef std::optional<CmpiObjectEx> XObject;

  XObject CreateClusterObject(const CmpiObjectPath& request, const char** properties, bool instances) const;
  XObject CreateResourceObject(const _XZUBRESOURCEDATA& rd, const CmpiObjectPath& request, const char** properties,
                               bool instances) const;
  XObject CreatePeerObject(const _XZUBPEERSTATUS& ps, const CmpiObjectPath& request, const char** properties,
                           bool instances) const;
  XObject CreateResourceStatusObject(const _XZUBRESOURCEDATA& rd, const CmpiObjectPath& request,
                                     const char** properties, bool instances) const;
  XObject CreateXformObject(const _XZUBXFORM& x, const char* ownerDN, const CmpiObjectPath& request,
                            const char** properties, bool instances) const;
  XObject CreateResourcePreferredPeerObject(const _XZUBRESOURCEPEER& rp, const _XZUBRESOURCE& r,
                                            const CmpiObjectPath& request, const char** properties,
                                            bool instances) const;

  XObject CreateClusterProgenitorAssnObject(const CmpiObjectPath& request, const char** properties,
                                            bool instances) const;
  XObject CreateResourceProgenitorAssnObject(const _XZUBRESOURCE& r, const CmpiObjectPath& request,
                                             const char** properties, bool instances) const;
  XObject CreateClusterResourceAssnObject(const _XZUBRESOURCEDATA& rd, const CmpiObjectPath& request,
                                          const char** properties, bool instances) const;
  XObject CreatePeerAssnObject(const _XZUBPEERSTATUS& ps, const CmpiObjectPath& request, const char** properties,
                               bool instances) const;
  XObject CreateClusterXformAssnObject(const _XZUBXFORM& x, const CmpiObjectPath& request, const char** properties,
                                       bool instances) const;
  XObject CreateResourceStatusAssnObject(const _XZUBRESOURCEDATA& rd, const CmpiObjectPath& request,
                                         const char** properties, bool instances) const;
  XObject CreateResourcePreferredPeerAssnObject(const _XZUBRESOURCEPEER& rp, const _XZUBRESOURCE& r,
                                                const CmpiObjectPath& request, const char** properties,
                                                bool instances) const;
  XObject CreateResourceXformAssnObject(const _XZUBXFORM& x, const _XZUBRESOURCE& r, const CmpiObjectPath& request,
                                        const char** properties, bool instances) const;

  const _XZUBCLUSTERDATA* ClusterData() const { return m_pClusterData; }
  const _XZUBRESOURCEDATA* ResourceData() const { return m_pResourceData; }
  const _XZUBPEERCONNECTIONS* Connections() const { return m_pConnections; }

 private:
  CMPIrc FetchCluster();
  CMPIrc FetchResources(const char* resource);
  CMPIrc FetchConnections();

  _XZUBCLUSTERDATA* m_pClusterData = nullptr;
  _XZUBRESOURCEDATA* m_pResourceData = nullptr;  // first of the list
  _XZUBPEERCONNECTIONS* m_pConnections = nullptr;
};

// The text of a fixed name field, never read beyond the field.
template <size_t N>
std::string ZubPrvField(const char (&field)[N]) {
  size_t n = 0;
  while (n < N && field[n]) ++n;
  return std::string(field, n);
}
