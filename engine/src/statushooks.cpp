#include "statushooks.h"

// Nothing is cached yet, so there is nothing to fill or drop.
void ZubEng::StatusNodeJoin() {}
void ZubEng::StatusNodeLeave() {}
void ZubEng::StatusResourceEvent(VEK_HANDLE, VEK_RESOURCE*) {}
