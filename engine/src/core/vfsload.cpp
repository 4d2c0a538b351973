// Core: the engine's start-up and shutdown, signals, status-code texts and identifiers.
// The control-file library: loaded by name at start-up, which finds the copy
// the daemon program already links, and unloaded at shutdown.
#include <dlfcn.h>

#include "core/vfsload.h"
#include "zub/zuberror.h"
#include "zubeng/engine.h"

void* g_hVfsLib = nullptr;

namespace {
typedef int (*VfsRegisterProc)(void);
}

uint32_t ZubEng::StartVfsLibrary(const char* library) {
  g_hVfsLib = dlopen(library, RTLD_NOW);  // a missing symbol shows here, not at a verb
  if (!g_hVfsLib) return ERR_UNKNOWN;
  auto registerVfs = reinterpret_cast<VfsRegisterProc>(dlsym(g_hVfsLib, "ZUBVFS_RegisterVfsHandler"));
  if (!registerVfs || registerVfs() == 0) return ERR_UNKNOWN;  // the handle stays for StopVfs
  return ERR_SUCCESS;
}

uint32_t ZUBENG_StartVfs() { return ZubEng::StartVfsLibrary("libzubvfs.so"); }

uint32_t ZUBENG_StopVfs() {
  if (!g_hVfsLib) return ERR_UNKNOWN;
  uint32_t result = ERR_UNKNOWN;
  auto unregisterVfs = reinterpret_cast<VfsRegisterProc>(dlsym(g_hVfsLib, "ZUBVFS_UnregisterVfsHandler"));
  if (unregisterVfs && unregisterVfs() != 0) result = ERR_SUCCESS;
  dlclose(g_hVfsLib);
  g_hVfsLib = nullptr;
  return result;
}
