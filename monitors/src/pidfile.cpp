// The monitor's pid file and the check whether the monitor runs.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "monitor.h"
#include "zub/zubproc.h"
#include "zub/zubroot.h"

namespace ZubMon {

namespace {

// A pid file holds a decimal pid and nothing else; a reader that took only
// its first digits would name some other process.
pid_t ParsePid(const char* text, size_t length) {
  if (length == 0 || length > 10) return -1;
  long long pid = 0;
  for (size_t i = 0; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    pid = pid * 10 + (text[i] - '0');
  }
  return pid > 0 && pid <= INT_MAX ? static_cast<pid_t>(pid) : -1;
}

// The executable of a process, without the mark of a replaced file, so
// that a monitor keeps being recognised after its program was rebuilt.
std::string Executable(const std::string& procLink) {
  char buf[PATH_MAX + 16];
  ssize_t n = readlink(procLink.c_str(), buf, sizeof buf - 1);
  if (n <= 0) return std::string();
  std::string path(buf, static_cast<size_t>(n));
  static const char kDeleted[] = " (deleted)";
  const size_t mark = sizeof kDeleted - 1;
  if (path.size() > mark && path.compare(path.size() - mark, mark, kDeleted) == 0) path.resize(path.size() - mark);
  return path;
}

}  // namespace

std::string PidFilePath(const char* name) { return zub::RootPath(std::string("/var/run/") + name + ".pid"); }

int WritePidFile(const char* name) {
  const std::string path = PidFilePath(name);
  // A new file, never one that a link in its place points to.
  if (unlink(path.c_str()) != 0 && errno != ENOENT) return errno;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0400);
  if (fd < 0) return errno;
  int error = zub::WritePid(fd);
  close(fd);
  return error;
}

void RemovePidFile(const char* name) { unlink(PidFilePath(name).c_str()); }

pid_t RunningMonitor(const char* name) {
  int fd = open(PidFilePath(name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return -1;
  char text[16];
  const size_t length = zub::ReadUpTo(fd, text, sizeof text);
  close(fd);
  const pid_t pid = ParsePid(text, length);
  if (pid <= 0 || pid == getpid()) return -1;
  // The process must run this very program: a pid file left by a killed
  // monitor may name a pid that another process has by now.
  const std::string self = Executable("/proc/self/exe");
  const std::string other = Executable("/proc/" + std::to_string(pid) + "/exe");
  return !self.empty() && self == other ? pid : -1;
}

}  // namespace ZubMon
