/*
 * Defines the engine's one cluster services SDK handle, null at start.
 */
#include "zubeng/vekhandle.h"

VEK_HANDLE g_hVekLib = nullptr;
