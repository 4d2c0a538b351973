/* The two process-wide logging switches and the trace check.
 *   g_nLogLevel  count of -v options; debug lines only above 0
 *   g_bTrace     -t option; a failed check then logs
 *                "<Unit>(<line>.r862): Expression \"<condition>\" failed"
 * Both live in libzublib, are zero at load and are shared by every module of
 * the process. */
#ifndef ZUB_ZUBTRACE_H
#define ZUB_ZUBTRACE_H

#include <atomic>
#include <cstdint>

extern std::atomic<int32_t> g_nLogLevel;
extern std::atomic<int32_t> g_bTrace;

/* Writes the trace line for a failed check when g_bTrace is set. `where` is
 * the caller's prefix with its colon, for example "Timer(189.r862):". */
extern "C" void ZUBLIB_TraceFailed(const char* where, const char* expression);

/* Evaluates `cond`; when it is false and tracing is on, logs it. Execution
 * goes on either way: the caller takes its failure path. */
#define ZUB_CHECK(where, cond) \
  ((cond) ? true : (ZUBLIB_TraceFailed((where), #cond), false))

#endif
