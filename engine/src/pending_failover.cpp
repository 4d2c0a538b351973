// Minimal failover start and stop: both succeed and do nothing. The real
// failover state and its round check replace this file.
#include "pending_failover.h"

uint32_t ZubAff::Init() { return 0; }

uint32_t ZubAff::Deinit() { return 0; }
