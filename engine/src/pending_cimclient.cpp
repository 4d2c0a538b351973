// Minimal CIM client hooks: both succeed and keep no state. They move out of
// the engine when the CIM client library joins the build.
#include "pending_cimclient.h"

extern "C" uint32_t ZUBCIM_Init(void) { return 0; }

extern "C" uint32_t ZUBCIM_Deinit(void) { return 0; }
