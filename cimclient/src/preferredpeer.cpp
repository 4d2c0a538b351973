/*
 * Wraps one provider instance of the preferred-peer class: the peer cluster name is read from the
 * held instance through the shared string getter, and every instance of the class is listed
 * through Util's enumeration.
 */
#include "zubcim/preferredpeer.h"

#include "properties.h"
#include "zubcim/util.h"

namespace ZubCim {

// The provider serves preferred peers under this class name.
const char* const PreferredPeer::className = "Tarvex_FarwatchClusterResourcePreferredPeer";
const char* const PreferredPeer::pn_PeerClusterName = "zubPeerClusterName";

PreferredPeer::PreferredPeer(const CimXml::CIMInstance& instance, const ClientRef& client)
    : ObjectBase(instance, client) {}
PreferredPeer::~PreferredPeer() {}

String PreferredPeer::getPeerClusterName() const {
  // A failed read is logged under the unit PreferredPeer with the tag 37.
  return StringProperty(m_instance, pn_PeerClusterName, "PreferredPeer", 37);
}

int PreferredPeer::enumerateInstances(const ClientRef& client, CimXml::CIMInstanceEnumeration& instances) {
  return Util::enumerateInstances(client, className, instances);
}

}  // namespace ZubCim
