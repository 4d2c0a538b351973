/*
 * Wraps one CIM instance of the cluster class, as an ObjectBase holding the instance and its
 * client. Getters read its properties, the association lookups gather the linked Xform, peer and
 * resource instances, and two extrinsic methods report health and return a uint32 result.
 * ClusterFactory::find queries every cluster instance and wraps the one whose cluster-name
 * property matches. The static overloads take a cluster name and a client instead of a wrapper:
 * they locate the cluster through find via CallOnFound and then run the instance method, so each
 * such call runs a lookup query first.
 */
#include "zubcim/cluster.h"

#include <exception>

#include "associated.h"
#include "methods.h"
#include "properties.h"
#include "wrapping.h"
#include "zub/zublog.h"
#include "zub/zubnames.h"
#include "zubcim/peer.h"
#include "zubcim/resource.h"
#include "zubcim/util.h"
#include "zubcim/xform.h"

namespace ZubCim {

using namespace CimXml;

// The CIM class whose instances this wrapper holds. The pn_ names below are its properties, mn_
// names its methods, and an_ names the parameters those methods take.
const char* const Cluster::className = "Tarvex_FarwatchCluster";
const char* const Cluster::pn_InstanceID = "InstanceID";
const char* const Cluster::pn_ClusterName = "zubClusterName";
const char* const Cluster::pn_Flags = "zubFlags";
const char* const Cluster::pn_NodeMap = "zubNodeMap";
const char* const Cluster::pn_Revision = "zubRevision";
// The provider serves the settings as zubSettings.
const char* const Cluster::pn_Settings = "zubSettings";
const char* const Cluster::mn_ReceiveHealthTable = "zubReceiveHealthTable";
const char* const Cluster::mn_ReportClusterHealth = "zubReportClusterHealth";
const char* const Cluster::an_Table = "strTable";
const char* const Cluster::an_ClusterName = "strClusterName";
const char* const Cluster::an_MonitorName = "strMonitorName";
const char* const Cluster::an_Health = "nHealth";

Cluster::Cluster(const CIMInstance& instance, const ClientRef& client) : ObjectBase(instance, client) {}
Cluster::~Cluster() {}

// Each getter reads one property from the held instance on every call; the wrapper keeps no other
// copy of the values.
String Cluster::getClusterName() const { return StringProperty(m_instance, pn_ClusterName, "Cluster", 46); }
uint32_t Cluster::getFlags() const { return UInt32Property(m_instance, pn_Flags, "Cluster", 47); }
String Cluster::getNodeMap() const { return StringProperty(m_instance, pn_NodeMap, "Cluster", 48); }
uint32_t Cluster::getRevision() const { return UInt32Property(m_instance, pn_Revision, "Cluster", 49); }
String Cluster::getSettings() const { return StringProperty(m_instance, pn_Settings, "Cluster", 50); }
String Cluster::getInstanceID() const { return StringProperty(m_instance, pn_InstanceID, "Cluster", 51); }

int Cluster::enumerateInstances(const ClientRef& client, CIMInstanceEnumeration& instances) {
  return Util::enumerateInstances(client, className, instances);
}

int Cluster::getXforms(XformArray& xforms) const {
  // Goes through the association class named here to instances of the target class and wraps them
  // into the given array.
  return AppendAssociated(*this, Xform::className, "Tarvex_FarwatchClusterXformAssn", xforms, "Cluster", 183);
}

int Cluster::getPeers(PeerArray& peers) const {
  return AppendAssociated(*this, Peer::className, "Tarvex_FarwatchClusterPeerAssn", peers, "Cluster", 111);
}

int Cluster::getResources(ResourceArray& resources) const {
  return AppendAssociated(*this, Resource::className, "Tarvex_FarwatchClusterResourceAssn", resources,
                          "Cluster", 155);
}

int Cluster::getPeers(const String& clusterName, const ClientRef& client, PeerArray& peers) {
  // Static form: finds the cluster by name with ClusterFactory::find, then runs the instance
  // getPeers on it, so every call repeats the query.
  return CallOnFound(&ClusterFactory::find, client, clusterName, [&](Cluster& c) { return c.getPeers(peers); });
}

int Cluster::getPeer(const String& clusterName, const String& peerName, const ClientRef& client, PeerRef& peer) {
  // Cleared first, so peer is null on any error and also when no peer matches; a 0 result with a
  // null peer means the lookup worked but nothing matched.
  peer.reset();
  PeerArray peers;
  int result = getPeers(clusterName, client, peers);
  if (result != 0) return result;
  for (const PeerRef& p : peers) {
    // Matches on the peer's cluster name, not its InstanceID, and the first match wins.
    if (zub::SameName(p->getPeerClusterName().c_str(), peerName.c_str())) {
      peer = p;
      break;
    }
  }
  return 0;
}

int Cluster::reportClusterHealth(const String& monitorName, const String& clusterName, uint32_t health,
                                 uint32_t& value) const {
  CIMParamValueArray in;
  // Three input parameters: the monitor's name, the cluster being reported and its health number.
  // The method's return value lands in value.
  in.append(CIMParamValue(an_MonitorName, CIMValue(monitorName)));
  in.append(CIMParamValue(an_ClusterName, CIMValue(clusterName)));
  in.append(CIMParamValue(an_Health, CIMValue(health)));
  return InvokeForUInt32(*this, mn_ReportClusterHealth, in, value, "Cluster", 218);
}

int Cluster::receiveHealthTable(const String& table, uint32_t& value) const {
  CIMParamValueArray in;
  // The whole table is sent as a single string parameter.
  in.append(CIMParamValue(an_Table, CIMValue(table)));
  return InvokeForUInt32(*this, mn_ReceiveHealthTable, in, value, "Cluster", 260);
}

int Cluster::reportClusterHealth(const String& findName, const ClientRef& client, const String& monitorName,
                                 const String& clusterName, uint32_t health, uint32_t& value) {
  return CallOnFound(&ClusterFactory::find, client, findName,
                     [&](Cluster& c) { return c.reportClusterHealth(monitorName, clusterName, health, value); });
}

int Cluster::receiveHealthTable(const String& findName, const ClientRef& client, const String& table,
                                uint32_t& value) {
  return CallOnFound(&ClusterFactory::find, client, findName,
                     [&](Cluster& c) { return c.receiveHealthTable(table, value); });
}

int ClusterFactory::find(const ClientRef& client, const String& name, ClusterRef& cluster) {
  cluster.reset();
  CIMInstanceEnumeration found;
  // The query selects every cluster instance; NextNamed then does the name matching on the client
  // side.
  int result = Util::execQuery(client, String("SELECT * FROM ") + Cluster::className, found);
  if (result != 0) {
    ZUBLIB_Log(LOG_ERR, "Cluster(304.r862): Error getting instances of class '%s'", Cluster::className);
    return result;
  }
  CIMInstance instance;
  // Success needs both a matching instance and a successful Wrap. A failed Wrap is logged as not
  // found and returns -1, the same as a missing name.
  if (NextNamed(found, Cluster::pn_ClusterName, name, "Cluster", 46, instance) &&
      Wrap([&]() -> const CIMInstance& { return instance; }, client, cluster, "Cluster", 325))
    return 0;
  ZUBLIB_Log(LOG_ERR, "Cluster(334.r862): Instance of %s with %s LIKE \"%s\" not found", Cluster::className,
             Cluster::pn_ClusterName, name.c_str());
  return -1;
}

}  // namespace ZubCim
