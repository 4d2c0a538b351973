// Registration of the control files. The control files themselves (handler
// definitions, configuration and management verbs) arrive later; until then
// registering and unregistering succeed without creating anything.
#include "zub/zubvfs.h"

extern "C" int ZUBVFS_RegisterVfsHandler(void) { return 1; }

extern "C" int ZUBVFS_UnregisterVfsHandler(void) { return 1; }
