// Cluster: registration with the cluster services, this node's membership, and their events.
// The cluster services as the engine reaches them: the resource calls, the
// list of the cluster's resources, node names and the device scan. The
// daemon's are the SDK and the scan thread; a test that plays the cluster
// puts its own in.
#pragma once

#include <cstdint>

#include "vek/veksdk.h"

namespace ZubClu {

class IServices {
 public:
  virtual ~IServices();
  // VEK_ResourceControl on the engine's handle: the SDK's code.
  virtual _VEK_RETURN Control(int operation, VEK_RESOURCE* record) = 0;
  // Brings the services' view of the configuration up to date: the wait
  // status of the configuration command, or -1 when it could not run.
  virtual int RefreshConfiguration() = 0;
  // VEK_NumberResources and VEK_ListResources on the engine's handle.
  virtual _VEK_RETURN NumberResources(uint32_t* count) = 0;
  virtual _VEK_RETURN ListResources(uint32_t count, VEK_RESOURCE** records) = 0;
  // VEK_NodeNumToName on the engine's handle: the SDK's code.
  virtual _VEK_RETURN NodeName(uint32_t number, char* name) = 0;
  // Rescans this node's devices; returns once the scan has settled.
  virtual void ScanDevices() = 0;
};

// The services in use: the daemon's unless a test put its own in.
IServices& Services();
// Null puts the daemon's back. Tests only, while no work item runs.
void SetServices(IServices* services);

}  // namespace ZubClu
