// Resources: a resource's online and offline through the cluster services, and resource queries.
// The parameter list a resource's scripts receive.
#include "zub/zuberror.h"
#include "zub/zubrecordops.h"
#include "zubeng/resources.h"
#include "zubeng/status.h"

// Builds the parameter list for a resource's online or offline script as three linked pairs:
// operation, resource and previousState; on any failure *out stays null.
uint32_t ZUBLIB_GetParams(_XZUBNVPAIR** out, const char* resource, EPARAMTYPE type, bool force) {
  if (!out) return ERR_INVALID_PARAMETER;
  *out = nullptr;
  // Only the online and offline types are accepted; any other type, or a null resource, gives
  // ERR_INVALID_PARAMETER.
  if (!resource || (type != PARAM_ONLINE && type != PARAM_OFFLINE)) return ERR_INVALID_PARAMETER;
  const bool online = type == PARAM_ONLINE;
  const char* previous;
  if (force) {
    // By hand (the utility): the state the operation starts from.
    previous = online ? "secondary" : "primary";
  } else {
    _XZUBRESOURCESTATUS* status = ZUBLIB_AllocResourceStatus();
    if (!status) return ERR_NO_MEMORY;
    uint32_t rc = g_cxStatus.GetResourceData(resource, status);
    // The state is read before the status is freed, and rc is checked only afterwards, so the
    // status is freed on every path; a cached primary gives "primary".
    const bool secondary = status->dwState == RES_SECONDARY;
    ZUBLIB_FreeResourceStatus(status, 1);
    if (rc != ERR_SUCCESS) return rc;
    previous = secondary ? "secondary" : "primary";
  }
  _XZUBNVPAIR* operation = ZUBLIB_AllocNVPairE("operation", online ? "online" : "offline");
  _XZUBNVPAIR* name = ZUBLIB_AllocNVPairE("resource", resource);
  _XZUBNVPAIR* state = ZUBLIB_AllocNVPairE("previousState", previous);
  // If any pair failed to allocate, all three are freed and nothing reaches *out.
  if (!operation || !name || !state) {
    ZUBLIB_FreeNVPair(operation, 0);
    ZUBLIB_FreeNVPair(name, 0);
    ZUBLIB_FreeNVPair(state, 0);
    return ERR_NO_MEMORY;
  }
  // Chained in fixed order; the caller receives the head.
  operation->pNext = name;
  name->pNext = state;
  *out = operation;
  return ERR_SUCCESS;
}

uint32_t ZUBLIB_GetOnlineParams(_XZUBNVPAIR** out, const char* resource, bool force) {
  return ZUBLIB_GetParams(out, resource, PARAM_ONLINE, force);
}

uint32_t ZUBLIB_GetOfflineParams(_XZUBNVPAIR** out, const char* resource, bool force) {
  return ZUBLIB_GetParams(out, resource, PARAM_OFFLINE, force);
}
