// Resources: a resource's online and offline through the cluster services, and resource queries.
// The cluster services as the online and offline work items reach them: the
// resource calls, node names and the device scan. The daemon's are the SDK
// and the scan thread; a test that plays the cluster puts its own in.
#pragma once

#include <cstdint>

#include "vek/veksdk.h"

namespace ZubRes {

class IServices {
 public:
  virtual ~IServices();
  // VEK_ResourceControl on the engine's handle: the SDK's code.
  virtual _VEK_RETURN Control(int operation, VEK_RESOURCE* record) = 0;
  // VEK_NodeNumToName on the engine's handle: the SDK's code.
  virtual _VEK_RETURN NodeName(uint32_t number, char* name) = 0;
  // Rescans this node's devices; returns once the scan has settled.
  virtual void ScanDevices() = 0;
};

// The services in use: the daemon's unless a test put its own in.
IServices& Services();
// Null puts the daemon's back. Tests only, while no work item runs.
void SetServices(IServices* services);

}  // namespace ZubRes
