// The engine's resource event callback for the cluster services SDK.
#pragma once

#include "vek/veksdk.h"

// It belongs to cluster registration; until that is part of the library the
// weak reference reads as null, and its address is only logged.
extern "C" int ZUBLIB_ResourceEventCallback(VEK_HANDLE handle, VEK_RESOURCE* resource)
    __attribute__((weak));
