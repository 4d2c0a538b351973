// The connection state of a peer cluster, as the whole system reports it.
#pragma once

#include <stdint.h>

// The peer connection states live with the base library: the CIM client
// library below the engine turns its failures into them too.
#include "zub/zubconnstate.h"

// The state of a resource on this cluster: the secondary bit of its record.
typedef enum _EZUBRESSTATE : uint32_t {
  RES_PRIMARY = 0,
  RES_SECONDARY = 1,
} _EZUBRESSTATE;
