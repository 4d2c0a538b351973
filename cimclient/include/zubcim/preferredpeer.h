// A preferred peer cluster of a resource on a peer.
#pragma once

#include "zubcim/objectbase.h"

namespace ZubCim {

class PreferredPeer : public ObjectBase {
 public:
  static const char* const className;
  static const char* const pn_PeerClusterName;

  PreferredPeer(const CimXml::CIMInstance& instance, const ClientRef& client);
  ~PreferredPeer() override;

  String getPeerClusterName() const;

  static int enumerateInstances(const ClientRef& client, CimXml::CIMInstanceEnumeration& instances);
};

}  // namespace ZubCim
