// Enabling, disabling and resetting resources: the hooks the status engine
// calls around its directory writes of the cluster and of resources, and the
// work items they queue (run 2 seconds after they start, so that the write
// and the other nodes' cache refresh come first).
#pragma once

#include <stdint.h>

#include "zub/zubrecords.h"

// Before this cluster is disabled: deletes this cluster's value from the
// preferred peers (vEKZUBPeers) of every enabled resource in the list. 0, or
// the code of the last failed change (the others are still made).
uint32_t ZUBENG_DisableClusterPrelude(const _XZUBRESOURCEDATA* resources);
// After this cluster was disabled: queues the clearing of its resources'
// enabled state and preferred peers. 0; 1000 when the queue refuses it.
uint32_t ZUBENG_DisableClusterPostlude();
// After a resource was written disabled: queues its disable item. 0; 1006
// for a null, empty or longer than 128 characters name; 1000.
uint32_t ZUBENG_DisableResourcePostlude(const char* resource);
// After a resource was written enabled: for a volume resource queues the
// tagging of its server, pool and volumes; 0 and nothing queued for any
// other resource. 1006 for a null name; 1000.
uint32_t ZUBENG_EnableResourcePostlude(const char* resource);
// Adds the object class and the revision "1" to the object `dn`: 0 or 1011.
uint32_t ZUBENG_EnableObject(const char* dn, const char* objectClass);
