// Start-up, shutdown and privilege hooks of the base library.
#include "zub/zubproc.h"

extern "C" uint32_t ZUBLIB_Init(void) { return ZUBLIB_InitRNG(); }

extern "C" uint32_t ZUBLIB_Deinit(void) { return 0; }

// Nothing is dropped: the daemon keeps the privileges it was started with.
extern "C" int ZUBLIB_DownGroup(void) { return 1; }

extern "C" int ZUBLIB_DownUser(void) { return 1; }
