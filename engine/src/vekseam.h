// The cluster services SDK as the engine calls it.
//
// libveksdk (the cluster services stand-in) provides the SDK. Until the engine
// links it (ZUB_HAVE_VEKSDK), its functions are weak references: the engine
// and its tests load without the SDK, and a missing SDK answers like a failed
// call.
#pragma once

#include "vek/veksdk.h"

#ifndef ZUB_HAVE_VEKSDK
#pragma weak VEK_NodeNumber
#endif

// The engine's resource event callback belongs to cluster registration; its
// address is only logged here, and reads as null while registration is not
// part of the library.
extern "C" int ZUBLIB_ResourceEventCallback(VEK_HANDLE handle, VEK_RESOURCE* resource)
    __attribute__((weak));

namespace ZubEng {

// VEK_NodeNumber with the engine's handle.
_VEK_RETURN VekNodeNumber(uint32_t* number);

}  // namespace ZubEng
