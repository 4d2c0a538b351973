// Minimal connection pool: no client can be made and nothing is pooled. The
// real pool of peer clients replaces this file.
#include "pending_clientfactory.h"

#include "zub/zuberror.h"

uint32_t ClientFactory::create(const char*, _EZUBCONNSTATE& state) {
  state = CONN_UNKNOWN;
  return ERR_SUCCESS;
}

void ClientFactory::clearConnections() {}
