// The common base of the typed wrappers of a peer's CIM objects: one
// instance (a snapshot, never refreshed) and the client it came from, which
// the wrapper keeps alive. Wrappers are held by intrusive references.
//
// Result convention of every wrapper operation: 0 on success; otherwise the
// ZubCim::Util result of the failed CIM call (recorded on the client), or -1
// for a failure the wrapper found itself (nothing found, a wrapper that could
// not be made).
#pragma once

#include "cimxml/cimobject.h"
#include "zubcim/client.h"

namespace ZubCim {

class ObjectBase : public CimXml::IntrusiveCountableBase {
 public:
  ObjectBase(const CimXml::CIMInstance& instance, const ClientRef& client);
  ~ObjectBase() override;

  // Util::createInstance of the instance (no path wanted).
  int createInstance();
  // Util::modifyInstance of the instance.
  int modifyInstance();
  // Util::deleteInstance of the instance's path in the client's namespace.
  int deleteInstance();
  // Logs the instance's text form at informational priority.
  void dump() const;

  const CimXml::CIMInstance& instance() const { return m_instance; }
  const ClientRef& client() const { return m_client; }

 protected:
  const CimXml::CIMInstance m_instance;
  const ClientRef m_client;
};

class Cluster;
class Peer;
class Resource;
class ResourceStatus;
class PreferredPeer;
class Xform;
class RemoteFile;

typedef CimXml::IntrusiveReference<Cluster> ClusterRef;
typedef CimXml::IntrusiveReference<Peer> PeerRef;
typedef CimXml::IntrusiveReference<Resource> ResourceRef;
typedef CimXml::IntrusiveReference<ResourceStatus> ResourceStatusRef;
typedef CimXml::IntrusiveReference<PreferredPeer> PreferredPeerRef;
typedef CimXml::IntrusiveReference<Xform> XformRef;
typedef CimXml::IntrusiveReference<RemoteFile> RemoteFileRef;

typedef CimXml::Array<PeerRef> PeerArray;
typedef CimXml::Array<ResourceRef> ResourceArray;
typedef CimXml::Array<ResourceStatusRef> ResourceStatusArray;
typedef CimXml::Array<PreferredPeerRef> PreferredPeerArray;
typedef CimXml::Array<XformRef> XformArray;

}  // namespace ZubCim
