// Cluster: registration with the cluster services, this node's membership, and their events.
// What cluster registration tells the status engine: the node joined, the
// node left, a resource changed.
#pragma once

#include "vek/veksdk.h"

namespace ZubEng {

// Fills the cache (called before the node is marked a member).
void StatusNodeJoin();
// Drops the cache.
void StatusNodeLeave();
// A resource event, after the resource watch saw it.
void StatusResourceEvent(VEK_HANDLE handle, VEK_RESOURCE* resource);

}  // namespace ZubEng
