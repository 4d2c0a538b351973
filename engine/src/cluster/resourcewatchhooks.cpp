// Cluster: registration with the cluster services, this node's membership, and their events.
// The resource watch's hooks, handed to the watch list.
#include "cluster/resourcewatchhooks.h"

#include "resources/resourcewatch.h"

void ZubEng::ResourceWatchNodeLeave() { g_cxResourceWatch.NodeLeaveHandler(); }

void ZubEng::ResourceWatchResourceEvent(VEK_HANDLE, VEK_RESOURCE* resource) {
  g_cxResourceWatch.ResourceEventHandler(resource);
}
