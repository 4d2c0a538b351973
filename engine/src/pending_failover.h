// Automatic failover's start and stop, as start-up and shutdown call them,
// until the failover state (health tables, rounds, monitors) is built.
#pragma once

#include <cstdint>

namespace ZubAff {

// Succeeds; there is no failover state yet.
uint32_t Init();
// Nothing to stop; 0.
uint32_t Deinit();

}  // namespace ZubAff
