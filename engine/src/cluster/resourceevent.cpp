// Cluster: registration with the cluster services, this node's membership, and their events.
// The SDK's resource event callback: every change of a cluster resource goes
// to the resource watch first, then to the status engine.
#include <exception>

#include "cluster/resourcewatchhooks.h"
#include "cluster/statushooks.h"
#include "zub/zublog.h"
#include "zub/zubtrace.h"
#include "zubeng/registration.h"

extern "C" int ZUBLIB_ResourceEventCallback(VEK_HANDLE handle, VEK_RESOURCE* resource) {
  if (!resource) return 0;
  try {
    if (g_nLogLevel > 0)
      ZUBLIB_Log(LOG_DEBUG, "Master(318.r862): Resource event: %.*s, state %d",
                 static_cast<int>(sizeof resource->name), resource->name,
                 static_cast<int>(resource->state));
    ZubEng::ResourceWatchResourceEvent(handle, resource);
    ZubEng::StatusResourceEvent(handle, resource);
  } catch (std::exception& e) {
    ZUBLIB_Log(LOG_ERR, "Master(326.r862): Resource event not handled: %s", e.what());
  } catch (...) {
    ZUBLIB_Log(LOG_ERR, "Master(326.r862): Resource event not handled");
  }
  return 0;
}
