// The pool of peer connections, as shutdown uses it, until the pool is built.
#pragma once

class ClientFactory {
 public:
  // Drops every pooled peer connection; there are none yet.
  static void clearConnections();
};
