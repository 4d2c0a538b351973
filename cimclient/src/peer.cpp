/*
 * Wraps one CIM instance of the peer class. Getters read its properties, getCluster and
 * getResources follow associations from it, and getAllPeers and PeerFactory::find wrap instances
 * taken from a full enumeration of the class. getCluster, getResources and find log their failures
 * and hand back an empty ref or array, so a caller can't tell a failed query from a missing match.
 */
#include "zubcim/peer.h"

#include <exception>
#include <new>

#include "properties.h"
#include "wrapping.h"
#include "zub/zublog.h"
#include "zubcim/cluster.h"
#include "zubcim/resource.h"
#include "zubcim/util.h"

namespace ZubCim {

using namespace CimXml;

const char* const Peer::className = "Tarvex_FarwatchClusterPeer";
// The provider serves the peer's key as InstanceID.
const char* const Peer::pn_InstanceID = "InstanceID";
const char* const Peer::pn_ConnectionState = "zubConnectionState";
const char* const Peer::pn_Flags = "zubFlags";
const char* const Peer::pn_PeerClusterName = "zubPeerClusterName";
const char* const Peer::pn_PeerClusterURL = "zubPeerClusterURL";
const char* const Peer::pn_UserName = "zubUserName";

Peer::Peer(const CIMInstance& instance, const ClientRef& client) : ObjectBase(instance, client) {}
Peer::~Peer() {}

uint32_t Peer::getConnectionState() const { return UInt32Property(m_instance, pn_ConnectionState, "Peer", 124); }
uint32_t Peer::getFlags() const { return UInt32Property(m_instance, pn_Flags, "Peer", 125); }
String Peer::getPeerClusterName() const { return StringProperty(m_instance, pn_PeerClusterName, "Peer", 126); }
String Peer::getPeerClusterURL() const { return StringProperty(m_instance, pn_PeerClusterURL, "Peer", 127); }
String Peer::getUserName() const { return StringProperty(m_instance, pn_UserName, "Peer", 128); }
String Peer::getInstanceID() const { return StringProperty(m_instance, pn_InstanceID, "Peer", 129); }

int Peer::enumerateInstances(const ClientRef& client, CIMInstanceEnumeration& instances) {
  return Util::enumerateInstances(client, className, instances);
}

int Peer::getAllPeers(const ClientRef& client, PeerArray& peers) {
  return WrapAll(
      client, className, peers, [&](const CIMInstance& i) { return new (std::nothrow) Peer(i, client); },
      "Peer(108.r862): Not enough memory to allocate peer.");
}

ClusterRef Peer::getCluster() const {
  CIMInstanceEnumeration found;
  // Only the result class is named; the association class argument is left empty.
  if (Util::associators(m_client, m_instance, found, Cluster::className, String()) != 0) {
    ZUBLIB_Log(LOG_ERR, "Peer(49.r862): Problem enumerating clusters.");
    return ClusterRef();
  }
  ClusterRef cluster;
  // Only the first associated cluster is wrapped; with none, the null ref is returned.
  if (found.hasMoreElements()) Wrap([&] { return found.nextElement(); }, m_client, cluster, "Peer", 61);
  return cluster;
}

ResourceArray Peer::getResources() const {
  ResourceArray resources;
  CIMInstanceEnumeration found;
  if (Util::associators(m_client, m_instance, found, Resource::className, String()) != 0) {
    ZUBLIB_Log(LOG_ERR, "Peer(74.r862): Problem enumerating cluster resources.");
    return resources;
  }
  // An exception while wrapping, such as from new, is logged and ends the loop. The resources
  // appended before it are still returned.
  try {
    while (found.hasMoreElements()) resources.append(ResourceRef(new Resource(found.nextElement(), m_client)));
  } catch (const std::exception& e) {
    ZUBLIB_Log(LOG_ERR, "Peer(85.r862): Caught a std:exception: %s", e.what());
  }
  return resources;
}

PeerRef PeerFactory::find(const ClientRef& client, const String& name) {
  CIMInstanceEnumeration found;
  if (Peer::enumerateInstances(client, found) != 0) {
    ZUBLIB_Log(LOG_ERR, "Peer(158.r862): Error getting instances of class '%s'", Peer::className);
    return PeerRef();
  }
  while (found.hasMoreElements()) {
    CIMInstance instance = found.nextElement();
    // The first instance whose peer-cluster-name property equals name is wrapped, and no later
    // instances are read.
    if (StringProperty(instance, Peer::pn_PeerClusterName, "Peer", 126) != name) continue;
    PeerRef peer;
    // Wrap's result is not checked: the search ends at the first match whatever Wrap returns.
    Wrap([&]() -> const CIMInstance& { return instance; }, client, peer, "Peer", 184);
    return peer;
  }
  return PeerRef();
}

}  // namespace ZubCim
