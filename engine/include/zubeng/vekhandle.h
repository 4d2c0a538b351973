// The engine's registration with the cluster services, and what every unit
// reads of their resources.
#pragma once

#include <stdint.h>

#include <list>

#include "vek/veksdk.h"
#include "zub/zubrecords.h"

// The SDK handle from registration; null while the engine is not registered.
extern VEK_HANDLE g_hVekLib;

namespace ZubEng {
// States in which the cluster services have a change of the resource under
// way (loading, unloading, moving, ...): its events follow.
bool IsChangingState(int state);
}  // namespace ZubEng

// One resource of the cluster services' list.
typedef struct XZUBRESOURCENAME {
  char szName[ZUB_NAME_SIZE];
  uint32_t dwRevision;  // 0 unless asked for
} XZUBRESOURCENAME;

// Appends one element per cluster resource, in the cluster services' order,
// after running the cluster services' configuration command (its outcome is
// not looked at). withRevisions queries each resource for its revision. 0,
// or the translated code of the failed SDK call, or 1007.
uint32_t ZUBENG_GetResourceNames(std::list<XZUBRESOURCENAME>* names, bool withRevisions);

// The resource's state at this cluster's services right now (VEK_STATE_*):
// VEK_STATE_OFFLINE for a resource they do not know, -1 when they cannot be
// asked (the engine is not registered, or the query failed).
int ZUBENG_LiveResourceState(const char* resource);

namespace ZubEng {
// Tests that play the cluster services: `query` answers
// ZUBENG_LiveResourceState instead of the SDK (null: the SDK again).
void SetLiveStateQuery(int (*query)(const char* resource));
}  // namespace ZubEng
