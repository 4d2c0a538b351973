// Minimal cluster registration: no SDK registration and no wait for the
// node to join; both calls succeed. The real registration (SDK callbacks,
// membership, cluster identity) replaces this file.
#include "pending_registration.h"

uint32_t ZUBLIB_MasterInit() { return 0; }

uint32_t ZUBLIB_MasterDeinit() { return 0; }
