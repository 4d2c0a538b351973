// Resources: a resource's online and offline through the cluster services, and resource queries.
// Steps the resource-control work items share.
#pragma once

#include <cstdint>

#include "vek/veksdk.h"
#include "zub/zubrecords.h"

class CEvent;

namespace ZubRes {

// Copies a name of at most 128 characters; a null or longer name leaves the
// field empty.
void CopyName(char (&field)[ZUB_NAME_SIZE], const char* name);

// Sleeps whole seconds, going on after an interruption.
void Sleep(unsigned seconds);

// A zeroed record naming the resource, with no target node.
void PrepareRecord(VEK_RESOURCE* record, const char* resource);

// Queries the resource into the record, its state preset to 9 (so a failed
// query leaves 9). The SDK's code.
_VEK_RETURN Query(VEK_RESOURCE* record);

// Whether a load the services show in `state` has ended: running, offline
// or failed.
bool LoadEnded(int state);

// The number (0 to 31) of the node of that name, any letter case; -1 for an
// empty name or one that names no node.
int32_t NodeNumber(const char* node);

// The first vEKRevision value of the resource's directory object; 0 when it
// cannot be read.
uint32_t DirectoryRevision(const char* resource);

// The seconds a work item waits for its resource's change: the setting's
// value, or 300 when it is not a positive number (every wait ends).
unsigned WaitSeconds(const char* setting);

// How the wait for a watched change ended.
enum EAwait {
  AWAIT_REACHED,    // the resource is in the wanted state
  AWAIT_RELEASED,   // the watch let the waiter go, but the resource is elsewhere
  AWAIT_TIMED_OUT,  // no release within the time, and the resource is elsewhere
};

// Waits for the watch to release `event` (at most `seconds`, 0: no limit),
// takes the waiter's own entry off the watch list if it is still there, and
// queries the resource into `record` to see where it is.
EAwait AwaitState(const char* resource, CEvent* event, unsigned seconds, int wantedState,
                  VEK_RESOURCE* record);

// What the status engine caches of a resource's place.
struct XCachedPlace {
  uint32_t dwState;                // 1 secondary, 0 primary here
  char szLocation[ZUB_NAME_SIZE];  // where it is primary
};

// The cached place of the resource: 0, or the status engine's failure (1003
// when it is not cached), 1007.
uint32_t CachedPlace(const char* resource, XCachedPlace* place);

}  // namespace ZubRes
