// The cluster of a peer (class Tarvex_FarwatchCluster): its properties, its
// transformation rules, peers and resources, and its two methods.
#pragma once

#include <cstdint>

#include "zubcim/objectbase.h"

namespace ZubCim {

class Cluster : public ObjectBase {
 public:
  static const char* const className;
  static const char* const pn_InstanceID;
  static const char* const pn_ClusterName;
  static const char* const pn_Flags;
  static const char* const pn_NodeMap;
  static const char* const pn_Revision;
  static const char* const pn_Settings;
  static const char* const mn_ReceiveHealthTable;
  static const char* const mn_ReportClusterHealth;
  static const char* const an_Table;
  static const char* const an_ClusterName;
  static const char* const an_MonitorName;
  static const char* const an_Health;

  Cluster(const CimXml::CIMInstance& instance, const ClientRef& client);
  ~Cluster() override;

  // Strings read "(null)" when absent, "" after a logged failure; numbers
  // 0xFFFFFFFF after a logged failure.
  String getClusterName() const;
  uint32_t getFlags() const;
  String getNodeMap() const;
  uint32_t getRevision() const;
  String getSettings() const;
  String getInstanceID() const;

  static int enumerateInstances(const ClientRef& client, CimXml::CIMInstanceEnumeration& instances);

  // The associated objects, appended to the caller's array (nothing is
  // removed first). The Util result, 0, or -1 when wrapping failed (the
  // objects appended before stay).
  int getXforms(XformArray& xforms) const;
  int getPeers(PeerArray& peers) const;
  int getResources(ResourceArray& resources) const;

  // The peers of the peer's cluster named clusterName: its find, then getPeers.
  static int getPeers(const String& clusterName, const ClientRef& client, PeerArray& peers);
  // The first of those peers named peerName (any letter case); 0 with an
  // empty reference when none is.
  static int getPeer(const String& clusterName, const String& peerName, const ClientRef& client, PeerRef& peer);

  // The methods; `value` receives the method's return value (the peer
  // daemon's status code), 0xFFFFFFFF when the call failed.
  int reportClusterHealth(const String& monitorName, const String& clusterName, uint32_t health,
                          uint32_t& value) const;
  int receiveHealthTable(const String& table, uint32_t& value) const;
  // The same on the cluster found by name; `value` is untouched when the
  // find fails.
  static int reportClusterHealth(const String& findName, const ClientRef& client, const String& monitorName,
                                 const String& clusterName, uint32_t health, uint32_t& value);
  static int receiveHealthTable(const String& findName, const ClientRef& client, const String& table,
                                uint32_t& value);
};

class ClusterFactory {
 public:
  // The cluster whose zubClusterName equals `name` in any letter case, found
  // with a "wql2" query: 0, -1 when none matches, or the query's result. The
  // out reference is emptied first.
  static int find(const ClientRef& client, const String& name, ClusterRef& cluster);
};

}  // namespace ZubCim
