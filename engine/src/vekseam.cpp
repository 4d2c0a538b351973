/*
 * Calls the SDK node number query with the engine's handle; an unlinked SDK answers
 * VEK_E_NO_SERVICE.
 */
#include "vekseam.h"

#include "zubeng/vekhandle.h"

_VEK_RETURN ZubEng::VekNodeNumber(uint32_t* number) {
#ifndef ZUB_HAVE_VEKSDK
  if (!VEK_NodeNumber) return VEK_E_NO_SERVICE;
#endif
  return VEK_NodeNumber(g_hVekLib, number);
}
