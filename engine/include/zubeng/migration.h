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
// the request and queues one migration per resource; status code.
uint32_t ZUBLIB_MigrateResource(_XZUBMIGRATEDATA* request);
// Queues the source's clean-up; the resource name is not used; status code.
uint32_t ZUBENG_SchedulePostMigrateCleanup(const char* resource, _ECLEANUP_TYPE type);
// Offlines every enabled resource that is primary here; status code.
uint32_t ZUBLIB_ResetResources();
}
