#include "resourcewatchhooks.h"

// No resource is watched yet.
void ZubEng::ResourceWatchNodeLeave() {}
void ZubEng::ResourceWatchResourceEvent(VEK_HANDLE, VEK_RESOURCE*) {}
