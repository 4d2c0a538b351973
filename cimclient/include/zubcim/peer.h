// A peer cluster as another cluster sees it (class
// Tarvex_FarwatchClusterPeer): its name, address, flags and the connection
// state that cluster has to it.
#pragma once

#include <cstdint>

#include "zubcim/objectbase.h"

namespace ZubCim {

class Peer : public ObjectBase {
 public:
  static const char* const className;
  static const char* const pn_InstanceID;
  static const char* const pn_ConnectionState;
  static const char* const pn_Flags;
  static const char* const pn_PeerClusterName;
  static const char* const pn_PeerClusterURL;
  static const char* const pn_UserName;

  Peer(const CimXml::CIMInstance& instance, const ClientRef& client);
  ~Peer() override;

  // An _EZUBCONNSTATE value; 0xFFFFFFFF after a logged failure.
  uint32_t getConnectionState() const;
  uint32_t getFlags() const;
  String getPeerClusterName() const;
  String getPeerClusterURL() const;
  String getUserName() const;
  String getInstanceID() const;

  static int enumerateInstances(const ClientRef& client, CimXml::CIMInstanceEnumeration& instances);
  // Every peer instance, replacing the array's contents: 0, the Util result
  // (array empty), or -1 when a wrapper could not be allocated (those made
  // before stay).
  static int getAllPeers(const ClientRef& client, PeerArray& peers);

  // The cluster related to this peer; empty when the call failed, nothing
  // was returned or the wrapper could not be made (each logged).
  ClusterRef getCluster() const;
  // The resources related to this peer (the provider relates none).
  ResourceArray getResources() const;
};

class PeerFactory {
 public:
  // The first peer whose zubPeerClusterName equals `name` exactly (letter
  // case matters); empty when none does or the enumeration failed.
  static PeerRef find(const ClientRef& client, const String& name);
};

}  // namespace ZubCim
