#include "zub/zublog.h"

#include <errno.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "zub/zubroot.h"

namespace {
// The hook and its context change together; a line in flight finishes with
// the hook it started with.
std::mutex g_hookMutex;
ZUBLIB_LogHook g_pfnHook = nullptr;
void* g_pHookContext = nullptr;

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

// Lines carry values from requests and peers: a line feed in one must not
// start a line of its own in the log. Control characters are written as
// "\n", "\r", "\t" or "\xNN"; the line feeds that end a text are kept, since
// the log writes them as its own line end. A line without control
// characters comes back as it is (false).
bool Escape(const char* line, size_t length, std::string& out) {
  size_t end = length;
  while (end > 0 && line[end - 1] == '\n') --end;
  size_t first = 0;
  while (first < end && !IsControl(static_cast<unsigned char>(line[first]))) ++first;
  if (first == end) return false;
  out.assign(line, first);
  for (size_t i = first; i < end; ++i) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    if (!IsControl(c)) {
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  out.append(line + end, length - end);
  return true;
}

// A node under an installation root has its own /dev/log there when a
// receiver listens on it (the lab runs one per root): the line goes there
// too, since the machine's /dev/log is no node's. Without a root, or
// without that socket, nothing changes.
void WriteRootLog(int priority, const char* line) {
  sockaddr_un address{};
  if (!ZUBLIB_RootPath("/dev/log", address.sun_path, sizeof address.sun_path) ||
      std::strcmp(address.sun_path, "/dev/log") == 0)
    return;
  static const int s_fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s_fd < 0) return;
  address.sun_family = AF_UNIX;
  char message[2048];
  const int facility = (priority & LOG_FACMASK) ? 0 : LOG_USER;
  int n = std::snprintf(message, sizeof message, "<%d>%s[%d]: %s", priority | facility,
                        program_invocation_short_name, static_cast<int>(getpid()), line);
  if (n <= 0) return;
  size_t size = std::min(static_cast<size_t>(n), sizeof message - 1);
  while (size > 0 && message[size - 1] == '\n') --size;
  sendto(s_fd, message, size, MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&address), sizeof address);
}

void Write(int priority, const char* line, size_t length) {
  std::string escaped;
  try {
    if (Escape(line, length, escaped)) line = escaped.c_str();
  } catch (...) {
    return;  // no memory for the escaped copy: the line is dropped, never written raw
  }
  {
    std::lock_guard<std::mutex> lock(g_hookMutex);
    if (g_pfnHook) {
      g_pfnHook(priority, line, g_pHookContext);
      return;
    }
  }
  syslog(priority, "%s", line);
  WriteRootLog(priority, line);
}
}  // namespace

extern "C" void ZUBLIB_SetLogHook(ZUBLIB_LogHook hook, void* context) {
  std::lock_guard<std::mutex> lock(g_hookMutex);
  g_pfnHook = hook;
  g_pHookContext = context;
}

// Callers log a failure and then read errno for its code: writing a line
// leaves errno as it was.
extern "C" void ZUBLIB_VLog(int priority, const char* format, va_list args) {
  const int savedErrno = errno;
  va_list copy;
  va_copy(copy, args);
  char small[512];
  int n = vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n >= 0 && static_cast<size_t>(n) < sizeof small) {
    Write(priority, small, static_cast<size_t>(n));
  } else if (n >= 0) {
    try {
      std::vector<char> big(static_cast<size_t>(n) + 1);
      vsnprintf(big.data(), big.size(), format, args);
      Write(priority, big.data(), static_cast<size_t>(n));
    } catch (...) {
    }
  }
  errno = savedErrno;
}

extern "C" void ZUBLIB_Log(int priority, const char* format, ...) {
  va_list args;
  va_start(args, format);
  ZUBLIB_VLog(priority, format, args);
  va_end(args);
}
