// What cluster registration tells the status engine: the node joined, the
// node left, a resource changed.
//
// The status engine is not part of the library yet. Until it is, these are
// empty; then they call g_cxStatus.NodeJoinHandler(),
// g_cxStatus.NodeLeaveHandler() and g_cxStatus.ResourceEventHandler().
#pragma once

#include "vek/veksdk.h"

namespace ZubEng {

void StatusNodeJoin();
void StatusNodeLeave();
void StatusResourceEvent(VEK_HANDLE handle, VEK_RESOURCE* resource);

}  // namespace ZubEng
