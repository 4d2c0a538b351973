// The engine's entries as the control files reach them (vfsentries.cpp).
#pragma once

#include <stdint.h>

namespace ZubVfs {
// Drops the engine's pooled connection to that peer; 1000 without an engine.
uint32_t RemoveConnection(const char* cluster);
}  // namespace ZubVfs

extern "C" {
// The first engine entry the library uses that this process cannot find by
// name, or NULL when every one is there (the daemon: all of them).
const char* ZUBVFS_MissingEngineEntry(void);
}
