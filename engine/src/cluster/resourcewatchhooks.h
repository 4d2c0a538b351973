// Cluster: registration with the cluster services, this node's membership, and their events.
// What cluster registration tells the resource watch: the node left, a
// resource changed. The watch (resources/) hands its handlers in as the
// library loads, so that cluster/ never reaches into resources/.
#pragma once

#include "vek/veksdk.h"

namespace ZubEng {

// Releases every online and offline that waits for its resource.
void ResourceWatchNodeLeave();
// A resource event, before the status engine sees it.
void ResourceWatchResourceEvent(VEK_HANDLE handle, VEK_RESOURCE* resource);

// Puts the watch's handlers in place; until then both calls above do nothing.
void SetResourceWatchHooks(void (*nodeLeave)(), void (*event)(const VEK_RESOURCE* resource));

}  // namespace ZubEng
