// Cluster: registration with the cluster services, this node's membership, and their events.
// The SDK layer's start and stop hooks: the layer keeps no state.
#include "zubeng/engine.h"

extern "C" uint32_t ZUBENG_InitSDK(void) { return 0; }

extern "C" uint32_t ZUBENG_DeinitSDK(void) { return 0; }
