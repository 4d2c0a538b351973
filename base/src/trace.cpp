/*
 * Logs a failed expression at LOG_INFO only while the trace switch is on; a NULL where or
 * expression prints as empty.
 */
#include "zub/zubtrace.h"

#include "zub/zublog.h"

std::atomic<int32_t> g_nLogLevel{0};
std::atomic<int32_t> g_bTrace{0};

extern "C" void ZUBLIB_TraceFailed(const char* where, const char* expression) {
  if (!g_bTrace.load(std::memory_order_relaxed)) return;
  ZUBLIB_Log(LOG_INFO, "%s Expression \"%s\" failed", where ? where : "", expression ? expression : "");
}
