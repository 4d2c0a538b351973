// Cluster: registration with the cluster services, this node's membership, and their events.
// The registration's SDK handle, and the resource states that mean a change is under way.
#include "zubeng/vekhandle.h"

VEK_HANDLE g_hVekLib = nullptr;

bool ZubEng::IsChangingState(int state) {
  switch (state) {
    case VEK_STATE_LOADING:
    case VEK_STATE_UNLOADING:
    case VEK_STATE_ALERT:
    case VEK_STATE_WAITING:
    case VEK_STATE_MOVING:
    case VEK_STATE_UNKNOWN:
      return true;
    default:
      return false;
  }
}
