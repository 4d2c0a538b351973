// Cluster: registration with the cluster services, this node's membership, and their events.
// The resource watch's hooks, handed to the watch list.
#include "cluster/resourcewatchhooks.h"

#include <atomic>

namespace {
std::atomic<void (*)()> s_pNodeLeave{nullptr};
std::atomic<void (*)(const VEK_RESOURCE*)> s_pEvent{nullptr};
}  // namespace

void ZubEng::SetResourceWatchHooks(void (*nodeLeave)(), void (*event)(const VEK_RESOURCE* resource)) {
  s_pNodeLeave.store(nodeLeave);
  s_pEvent.store(event);
}

void ZubEng::ResourceWatchNodeLeave() {
  if (auto nodeLeave = s_pNodeLeave.load()) nodeLeave();
}

void ZubEng::ResourceWatchResourceEvent(VEK_HANDLE, VEK_RESOURCE* resource) {
  if (auto event = s_pEvent.load()) event(resource);
}
