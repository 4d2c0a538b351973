// The daemon's pid file and the check whether the daemon runs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "zub/zublog.h"
#include "zub/zubproc.h"
#include "zub/zubroot.h"

namespace {

bool PidFilePath(char (&path)[PATH_MAX]) {
  return ZUBLIB_RootPath(ZUBLIB_PID_FILE, path, sizeof path) != nullptr;
}

// The whole file must be a decimal pid (a trailing line end is tolerated);
// anything else names no process.
int ParsePid(const char* text, size_t length) {
  while (length && (text[length - 1] == '\n' || text[length - 1] == '\r')) --length;
  if (length == 0) return -1;
  long pid = 0;
  for (size_t i = 0; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    pid = pid * 10 + (text[i] - '0');
    if (pid > INT_MAX) return -1;
  }
  return pid > 0 ? static_cast<int>(pid) : -1;
}

}  // namespace

int zub::WritePid(int fd) {
  char text[32];
  int length = std::snprintf(text, sizeof text, "%d", static_cast<int>(getpid()));
  ssize_t written = write(fd, text, static_cast<size_t>(length));
  return written == length ? 0 : (written < 0 ? errno : EIO);
}

extern "C" int ZUBLIB_CreatePidFile(void) {
  char path[PATH_MAX];
  if (!PidFilePath(path)) return ENAMETOOLONG;
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0444);
  if (fd < 0) return errno;
  // The mode whatever the umask, and also for a file left by an earlier run.
  int error = fchmod(fd, 0444) == 0 ? zub::WritePid(fd) : errno;
  close(fd);
  return error;
}

extern "C" int ZUBLIB_RemovePidFile(void) {
  char path[PATH_MAX];
  if (!PidFilePath(path)) return -1;
  return unlink(path) == 0 ? 0 : -1;
}

extern "C" int ZUBLIB_CheckRunning(void) {
  char path[PATH_MAX];
  int fd = -1;
  if (PidFilePath(path))
    fd = open(path, O_RDONLY | O_CLOEXEC);
  else
    errno = ENAMETOOLONG;
  if (fd < 0) {
    ZUBLIB_Log(LOG_ERR, "ZubLib(262.r862): Error opening pid file: %s", std::strerror(errno));
    return -1;
  }
  // Read the whole pid: a 32-bit pid has at most 10 digits.
  char text[24];
  const size_t length = zub::ReadUpTo(fd, text, sizeof text);
  close(fd);
  if (length == sizeof text) return -1;  // far too long for a pid
  const int pid = ParsePid(text, length);
  if (pid < 0) return -1;

  char procPath[64];
  std::snprintf(procPath, sizeof procPath, "/proc/%d/cmdline", pid);
  fd = open(procPath, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    ZUBLIB_Log(LOG_ERR, "ZubLib(257.r862): Error reading process cmdline: %s", std::strerror(errno));
    return -1;
  }
  char cmdline[128];
  ssize_t n;
  do {
    n = read(fd, cmdline, sizeof cmdline - 1);
  } while (n < 0 && errno == EINTR);
  close(fd);
  if (n <= 0) return -1;
  cmdline[n] = '\0';
  // Searched up to the first NUL: the program path.
  return std::strstr(cmdline, "zubd") ? pid : -1;
}
