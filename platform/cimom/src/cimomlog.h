// Log lines of the object manager: to standard error, one line each, with
// the time and a level; debug lines only at verbosity 1 and above.
#pragma once

#include <atomic>

extern std::atomic<int> g_nCimomVerbose;

enum ECIMOMLOG { CIMOMLOG_ERROR, CIMOMLOG_WARNING, CIMOMLOG_INFO, CIMOMLOG_DEBUG };

void CimomLog(ECIMOMLOG level, const char* format, ...) __attribute__((format(printf, 2, 3)));
