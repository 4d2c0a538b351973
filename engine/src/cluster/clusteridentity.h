// Cluster: registration with the cluster services, this node's membership, and their events.
// The forms in which the cluster's identity is stored, apart from the SDK
// calls that fetch it.
#pragma once

#include <cstdint>
#include <string>

namespace ZubEng {

// The SDK's dotted distinguished name with every "." made a ",".
std::string CommaDN(const char* dotted);
// "%u.%u.%u.%u" of an address word whose lowest byte is the first octet.
std::string AddressText(uint32_t address);

// Store one identity value; an empty one is logged. The name gives 1007 when
// empty, the others 0.
uint32_t StoreClusterDN(const char* dotted);
uint32_t StoreClusterName(const char* name);
uint32_t StoreClusterIPAddress(uint32_t address);

// Empties the three identity strings.
void ClearClusterIdentity();

}  // namespace ZubEng
