#include "cluster/resourcewatchhooks.h"

#include "resources/resourcewatch.h"

void ZubEng::ResourceWatchNodeLeave() { g_cxResourceWatch.NodeLeaveHandler(); }

void ZubEng::ResourceWatchResourceEvent(VEK_HANDLE, VEK_RESOURCE* resource) {
  g_cxResourceWatch.ResourceEventHandler(resource);
}
