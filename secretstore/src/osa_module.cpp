// Module flag, contexts and the small do-nothing services.
#include <atomic>
#include <climits>
#include <cstdio>
#include <new>

#include "osa_internal.h"
#include "zub/zubroot.h"

namespace osa {
// Definitions of the shared directory paths and their mutex.
char g_szSystemPath[OSA_PATH_MAX];
char g_szUserPath[OSA_PATH_MAX];
std::mutex g_xDirectoryMutex;

std::string RootPath(const char* path) {
  char buf[PATH_MAX];
  // An empty string stands for a root path that could not be resolved into PATH_MAX bytes.
  return ZUBLIB_RootPath(path, buf, sizeof buf) ? std::string(buf) : std::string();
}

std::string ConfigFilePath() {
  return RootPath("/etc/opt/tarvex/tolq64.cfg");
}
}  // namespace osa

namespace {
// Changed only while the crypto services shim holds its spin flag.
std::atomic<int32_t> g_bModule{0};
// 1 while the module is initialized, 0 otherwise.
std::atomic<uint64_t> g_uModuleHandle{0};
}  // namespace

extern "C" int32_t OSA_Initialize(void* handleAddress) {
  // The argument is unused and repeated calls just set the flags again; OSA_Deinitialize returns
  // -2 unless they are set.
  g_bModule = 1;
  g_uModuleHandle = 1;
  return 0;
}

extern "C" int32_t OSA_Deinitialize(void* handleAddress) {
  if (!g_bModule) return -2;
  g_bModule = 0;
  g_uModuleHandle = 0;
  return 0;
}

extern "C" uint64_t OSA_GetModuleHandle(void* p) {
  // A null argument gives the module handle; any other gives 0.
  return p ? 0 : g_uModuleHandle.load();
}

extern "C" int32_t OSA_CreateContext(uint32_t id, OSA_CONTEXT** out) {
  if (!out) return -2;
  // Released with OSA_DestroyContext; both a null out and a failed allocation give -2.
  auto* c = new (std::nothrow) OSA_CONTEXT;
  if (!c) return -2;
  c->marker = OSA_CONTEXT_MARKER;
  c->id = id;
  *out = c;
  return 0;
}

extern "C" int32_t OSA_DestroyContext(OSA_CONTEXT* context) {
  delete context;
  return 0;
}

extern "C" int32_t OSA_DisableShutDownEvents(uint32_t flags) {
  return 0;
}

extern "C" int32_t OSA_Delay(void) {
  return 0;
}

extern "C" int32_t OSA_WriteAlertMessage(int32_t a, int32_t b, int32_t c, const char* text) {
  // Only the text is printed; the flush makes each alert appear at once.
  std::printf("%s\n", text ? text : "");
  std::fflush(stdout);
  return 0;
}

extern "C" char* OSA_Get_TOLQ_SystemPath(void) {
  // Hands out the shared buffer itself; no lock is taken here.
  return osa::g_szSystemPath;
}

extern "C" char* OSA_Get_TOLQ_UserPath(void) {
  return osa::g_szUserPath;
}
