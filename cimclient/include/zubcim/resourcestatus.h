// The status of a resource on a peer (class
// Tarvex_FarwatchClusterResourceStatus): where it is primary, its state and
// its busy flag. A status holds no client: it is never used for calls.
#pragma once

#include <cstdint>

#include "zubcim/objectbase.h"

namespace ZubCim {

class ResourceStatus : public ObjectBase {
 public:
  static const char* const className;
  static const char* const pn_ResourceName;
  static const char* const pn_Location;
  static const char* const pn_State;
  static const char* const pn_Flags;

  explicit ResourceStatus(const CimXml::CIMInstance& instance);
  ~ResourceStatus() override;

  String getResourceName() const;
  String getLocation() const;
  // 0 primary, 1 secondary; 0xFFFFFFFF after a logged failure.
  uint32_t getState() const;
  // Bit 0x1: the resource is busy on that peer.
  uint32_t getFlags() const;

  // Every status instance of the peer, replacing the array's contents: 0,
  // the Util result, or -1 when a wrapper could not be allocated (those made
  // before stay).
  static int getAllResourceStatus(const ClientRef& client, ResourceStatusArray& statuses);
};

}  // namespace ZubCim
