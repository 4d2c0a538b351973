// Cluster: registration with the cluster services, this node's membership, and their events.
// The registration's SDK handle, the resource states that mean a change is under way, and a
// resource's state right now.
#include "zubeng/vekhandle.h"

#include <string.h>

#include <atomic>

VEK_HANDLE g_hVekLib = nullptr;

namespace {
std::atomic<int (*)(const char*)> s_pLiveQuery{nullptr};
}  // namespace

void ZubEng::SetLiveStateQuery(int (*query)(const char* resource)) { s_pLiveQuery.store(query); }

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

int ZUBENG_LiveResourceState(const char* resource) {
  if (!resource) return -1;
  if (auto query = s_pLiveQuery.load()) return query(resource);
  if (!g_hVekLib) return -1;
  VEK_RESOURCE record;
  memset(&record, 0, sizeof record);
  strncpy(record.name, resource, sizeof record.name - 1);
  record.targetNode = -1;
  record.state = VEK_STATE_UNKNOWN;
  const _VEK_RETURN rc = VEK_ResourceControl(g_hVekLib, VEK_OP_QUERY, &record, 0);
  if (rc == VEK_E_NO_SUCH_OBJECT) return VEK_STATE_OFFLINE;
  return rc == VEK_OK ? record.state : -1;
}
