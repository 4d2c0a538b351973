// Log lines of the object manager: to standard error, one line each, with
// the time and a level; debug lines only at verbosity 1 and above.
#pragma once

#include <atomic>
#include <string>

extern std::atomic<int> g_nCimomVerbose;

enum ECIMOMLOG { CIMOMLOG_ERROR, CIMOMLOG_WARNING, CIMOMLOG_INFO, CIMOMLOG_DEBUG };

void CimomLog(ECIMOMLOG level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Text from outside (user names, file names) as it may appear in a log line:
// control characters, the C1 range, bytes that are no UTF-8, backslashes and
// double quotes are escaped (\n, \t, \r, \\, \", \xHH), so that no caller
// can split a line or forge one.
std::string LogText(const std::string& text);

// Lines of the system's base library (its providers log through it, to
// syslog, which a machine may not have) join cimomd's own log instead.
void CimomTakeBaseLog();
