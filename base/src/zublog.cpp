#include "zub/zublog.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace {
// The hook and its context change together; a line in flight finishes with
// the hook it started with.
std::mutex g_hookMutex;
ZUBLIB_LogHook g_pfnHook = nullptr;
void* g_pHookContext = nullptr;
}  // namespace

extern "C" void ZUBLIB_SetLogHook(ZUBLIB_LogHook hook, void* context) {
  std::lock_guard<std::mutex> lock(g_hookMutex);
  g_pfnHook = hook;
  g_pHookContext = context;
}

extern "C" void ZUBLIB_VLog(int priority, const char* format, va_list args) {
  {
    std::lock_guard<std::mutex> lock(g_hookMutex);
    if (g_pfnHook) {
      va_list copy;
      va_copy(copy, args);
      char small[512];
      int n = vsnprintf(small, sizeof small, format, copy);
      va_end(copy);
      if (n < 0) return;
      if (static_cast<size_t>(n) < sizeof small) {
        g_pfnHook(priority, small, g_pHookContext);
      } else {
        std::vector<char> big(static_cast<size_t>(n) + 1);
        vsnprintf(big.data(), big.size(), format, args);
        g_pfnHook(priority, big.data(), g_pHookContext);
      }
      return;
    }
  }
  vsyslog(priority, format, args);
}

extern "C" void ZUBLIB_Log(int priority, const char* format, ...) {
  va_list args;
  va_start(args, format);
  ZUBLIB_VLog(priority, format, args);
  va_end(args);
}
