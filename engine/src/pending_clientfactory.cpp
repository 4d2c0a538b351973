// Minimal connection pool: nothing is pooled, so clearing does nothing. The
// real pool of peer clients replaces this file.
#include "pending_clientfactory.h"

void ClientFactory::clearConnections() {}
