// What cluster registration tells the resource watch: the node left, a
// resource changed.
//
// The resource watch is not part of the library yet. Until it is, these are
// empty; then they call g_cxResourceWatch.NodeLeaveHandler() and
// g_cxResourceWatch.ResourceEventHandler().
#pragma once

#include "vek/veksdk.h"

namespace ZubEng {

void ResourceWatchNodeLeave();
void ResourceWatchResourceEvent(VEK_HANDLE handle, VEK_RESOURCE* resource);

}  // namespace ZubEng
