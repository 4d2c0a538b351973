// Cluster: registration with the cluster services, this node's membership, and their events.
// The status engine's hooks, handed to the status engine.
#include "cluster/statushooks.h"

#include "zubeng/status.h"

void ZubEng::StatusNodeJoin() { g_cxStatus.NodeJoinHandler(); }
void ZubEng::StatusNodeLeave() { g_cxStatus.NodeLeaveHandler(); }
void ZubEng::StatusResourceEvent(VEK_HANDLE, VEK_RESOURCE* resource) { g_cxStatus.ResourceEventHandler(resource); }
