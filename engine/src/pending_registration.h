// Registration with the cluster services and the wait for membership, as
// start-up and shutdown call them, until the real registration is built.
#pragma once

#include <cstdint>

// Succeeds at once: the node is taken to be a member.
uint32_t ZUBLIB_MasterInit();
// Nothing registered, nothing to leave; 0.
uint32_t ZUBLIB_MasterDeinit();
