// Migration of resources between the clusters of the group, and the clean-up
// a source cluster does after a resource left it.
#pragma once

#include <stdint.h>

#include "zub/zubrecords.h"

// What a source cluster does once a resource migrated away.
typedef enum _ECLEANUP_TYPE : uint32_t {
  CLEANUP_RESCAN = 0,  // device rescan with a rebuild of the device database
  CLEANUP_NONE = 1,
} _ECLEANUP_TYPE;

extern "C" {
// Entry of every migration request (control files, failover, CIM): resolves
// the request and queues one migration per resource; status code. Resource
// "*": every enabled resource (with a named source only those primary
// there); source "*": wherever the resource is; "." this cluster.
uint32_t ZUBLIB_MigrateResource(_XZUBMIGRATEDATA* request);
// Queues the source's clean-up; the resource name is not used; status code.
// Also ZUBSDK_SchedulePostMigrateCleanup, the handler of IPC message 8.
uint32_t ZUBENG_SchedulePostMigrateCleanup(const char* resource, _ECLEANUP_TYPE type);
// Queues the offline of every enabled resource; status code.
uint32_t ZUBLIB_ResetResources();
}

// Resolves one resource's request and queues its migration: 0, the failure
// of the resolving, 1007, or 1013 when the work queue refuses the item.
uint32_t ZUBLIB_MigrateSingleResource(const _XZUBMIGRATEDATA* request);

// Resolves source and destination in place against the resource's preferred
// peers: source "*" becomes where the resource is primary; a source that is
// a peer whose connection is down is cleared (no offline step); "." as
// destination becomes this cluster, an empty one is chosen (the first
// preferred peer that is not where the resource is, not excluded, and this
// cluster or connected). 0, the status engine's failure (1003: not cached),
// 1026 for a source or destination that is no preferred peer, 1016 when no
// destination qualifies, 1007.
uint32_t ZUBLIB_UpdateTargets(_XZUBMIGRATEDATA* request);
