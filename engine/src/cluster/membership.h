// Cluster: registration with the cluster services, this node's membership, and their events.
// The membership callback's decisions, apart from the SDK.
#pragma once

#include <cstdint>

namespace ZubEng {

// Whether node `nodeNumber` is the master node named by `masterMask` (the bit
// 1 << number); false, and *master untouched, for a number the mask cannot
// hold (32 or more).
bool MasterFromMask(uint32_t nodeNumber, uint32_t masterMask, bool* master);

// While set, join notifications are ignored: the engine is leaving its
// cluster and deregistering, and a late join must not make it a member again.
void SetLeaving(bool leaving);

}  // namespace ZubEng
