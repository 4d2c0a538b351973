// IPC handlers: local programs' requests over the daemon's IPC, queued as work and answered here.
// The engine's IPC handlers are bound by their ZUBSDK_ names and called
// directly by their ZUBENG_ names: one function, two exported names.
#pragma once

// After the definition of ZUBENG_<name> in the same file.
#define ZUBENG_ALSO_ZUBSDK(name, ret, args) \
  extern "C" ret ZUBSDK_##name args __attribute__((alias("ZUBENG_" #name)))
