#include "cimomlog.h"

#include <stdarg.h>
#include <stdio.h>
#include <time.h>

std::atomic<int> g_nCimomVerbose{0};

void CimomLog(ECIMOMLOG level, const char* format, ...) {
  if (level == CIMOMLOG_DEBUG && g_nCimomVerbose.load() < 1) return;
  static const char* const kNames[] = {"error", "warning", "info", "debug"};
  char line[2048];
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  tm t;
  localtime_r(&ts.tv_sec, &t);
  int n = snprintf(line, sizeof line, "%04d-%02d-%02d %02d:%02d:%02d.%03ld cimomd %s: ", t.tm_year + 1900,
                   t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, ts.tv_nsec / 1000000, kNames[level]);
  va_list ap;
  va_start(ap, format);
  vsnprintf(line + n, sizeof line - static_cast<size_t>(n) - 1, format, ap);
  va_end(ap);
  // One write per line keeps lines of several threads apart.
  size_t len = 0;
  while (line[len]) ++len;
  line[len++] = '\n';
  fwrite(line, 1, len, stderr);
  fflush(stderr);
}
