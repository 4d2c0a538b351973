// The pool of peer connections, as the engine uses it until the pool and the
// engine's CIM client of its peers are built.
#pragma once

#include <stdint.h>

#include "zubeng/connstate.h"

class ClientFactory {
 public:
  // A client for the peer cluster: none can be made yet, so the result is 0
  // with the state CONN_UNKNOWN.
  static uint32_t create(const char* cluster, _EZUBCONNSTATE& state);
  // Drops every pooled peer connection; there are none yet.
  static void clearConnections();
};
