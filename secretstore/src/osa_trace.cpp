// The trace log: lines with a time stamp and an ident appended to the trace
// file while the configuration's "Trace" switch is on.
#include <errno.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "osa_internal.h"
#include "secretstore/osacfg.h"

extern "C" {
int32_t OSA_SyslogInitialized = 0;
int32_t OSA_TraceEnabled = 0;
const char* OSA_TraceIdent = nullptr;
char OSA_TraceFileName[128];
// Made once and never destroyed: a writer may still be waiting for it when
// the last opening is closed.
OSA_MUTEX OSA_LogMutex = PTHREAD_ERRORCHECK_MUTEX_INITIALIZER_NP;
}

namespace {
template <class T>
T Load(const T& word) {
  return __atomic_load_n(&word, __ATOMIC_ACQUIRE);
}
template <class T>
void Store(T& word, T value) {
  __atomic_store_n(&word, value, __ATOMIC_RELEASE);
}
}  // namespace

extern "C" int32_t OSA_openlog(const char* ident, int32_t a, int32_t b) try {
  if (a || b) return -1;
  Store(OSA_TraceIdent, ident);
  Store(OSA_TraceEnabled, 0);
  if (__atomic_fetch_add(&OSA_SyslogInitialized, 1, __ATOMIC_ACQ_REL) != 0) return 0;
  int32_t on = 0;
  int32_t length = sizeof on;
  int32_t rc = OSA_GetResource(OSA_RES_TRACE, &on, &length);
  char name[sizeof OSA_TraceFileName];
  length = sizeof name;
  if (OSA_GetResource(OSA_RES_TRACE_FILE, name, &length) == 0) {
    std::memcpy(OSA_TraceFileName, name, sizeof name);
  } else {
    std::string fallback = osa::RootPath("/tmp/tolq.log");
    std::snprintf(OSA_TraceFileName, sizeof OSA_TraceFileName, "%s", fallback.c_str());
  }
  Store(OSA_TraceEnabled, rc == 0 && on != 0 ? 1 : 0);
  return 0;
} catch (...) {
  return -1;
}

extern "C" int32_t OSA_closelog(void) {
  int32_t open = Load(OSA_SyslogInitialized);
  do {
    if (open <= 0) return -1;
  } while (!__atomic_compare_exchange_n(&OSA_SyslogInitialized, &open, open - 1, false,
                                        __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE));
  Store(OSA_TraceEnabled, 0);
  Store(OSA_TraceIdent, static_cast<const char*>(nullptr));
  return 0;
}

extern "C" int32_t OSA_syslog(int32_t ignored, const char* format, ...) try {
  if (!format) return 0;
  if (Load(OSA_SyslogInitialized) == 0) {
    int32_t rc = OSA_openlog("OSA/TOLQ:", 0, 0);
    if (rc != 0) return rc;
  }
  if (!Load(OSA_TraceEnabled)) return 0;

  // The whole line is made first and appended with one write.
  time_t now = time(nullptr);
  struct tm utc;
  char stamp[32];
  gmtime_r(&now, &utc);
  asctime_r(&utc, stamp);
  const char* ident = Load(OSA_TraceIdent);
  std::string line(stamp, 24);
  line += ' ';
  line += ident ? ident : ":";
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n > 0) {
    std::vector<char> text(static_cast<size_t>(n) + 1);
    std::vsnprintf(text.data(), text.size(), format, args);
    line.append(text.data(), static_cast<size_t>(n));
  }
  va_end(args);

  int rc = OSA_mutex_lock(&OSA_LogMutex);
  if (rc != 0) return rc;
  // Never made here and never through a link: a missing file, or a link in
  // its place, skips the line.
  int fd = open(OSA_TraceFileName, O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    ssize_t w;
    do {
      w = write(fd, line.data(), line.size());
    } while (w < 0 && errno == EINTR);
    close(fd);
  }
  return OSA_mutex_unlock(&OSA_LogMutex);
} catch (...) {
  return -1;
}
