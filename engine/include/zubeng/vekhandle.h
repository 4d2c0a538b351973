// The engine's registration with the cluster services.
#pragma once

#include "vek/veksdk.h"

// The SDK handle from registration; null while the engine is not registered.
extern VEK_HANDLE g_hVekLib;

namespace ZubEng {
// States in which the cluster services have a change of the resource under
// way (loading, unloading, moving, ...): its events follow.
bool IsChangingState(int state);
}  // namespace ZubEng
