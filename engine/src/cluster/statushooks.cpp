#include "cluster/statushooks.h"

#include "zubeng/status.h"

void ZubEng::StatusNodeJoin() { g_cxStatus.NodeJoinHandler(); }
void ZubEng::StatusNodeLeave() { g_cxStatus.NodeLeaveHandler(); }
void ZubEng::StatusResourceEvent(VEK_HANDLE, VEK_RESOURCE* resource) { g_cxStatus.ResourceEventHandler(resource); }
