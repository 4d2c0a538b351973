// The running check and the settings reader belong to the base library. Both
// are looked up in the host process by name; a host whose base library does
// not carry them yet gets the small local equivalents below, which read the
// same files the same way.
#include "hostbase.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zub/zuberror.h"
#include "zub/zublog.h"
#include "zub/zubroot.h"

namespace {

const char kPidFile[] = "/var/run/zubd.pid";
const char kSettingsFile[] = "/etc/opt/tarvex/zub/zubsettings.xml";

using CheckRunningFn = int (*)();
using GetLongSettingFn = uint32_t (*)(const char*, long*);

template <class F>
F HostFunction(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
}

std::string RootPath(const char* path) {
  char buf[PATH_MAX];
  const char* p = ZUBLIB_RootPath(path, buf, sizeof buf);
  return p ? p : "";
}

// Reads at most `max` bytes of a file; false when it cannot be opened.
bool ReadHead(const std::string& path, char* buf, size_t max, size_t* got) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ssize_t n = read(fd, buf, max);
  close(fd);
  *got = n > 0 ? static_cast<size_t>(n) : 0;
  return true;
}

int LocalCheckRunning() {
  char pid[6] = {};
  size_t got = 0;
  if (!ReadHead(RootPath(kPidFile), pid, 5, &got)) {
    ZUBLIB_Log(LOG_ERR, "ZubLib(262.r862): Error opening pid file: %s", strerror(errno));
    return -1;
  }
  if (got == 0) return -1;
  pid[got] = '\0';
  char cmdline[128] = {};
  size_t len = 0;
  if (!ReadHead(std::string("/proc/") + pid + "/cmdline", cmdline, 127, &len)) {
    ZUBLIB_Log(LOG_ERR, "ZubLib(257.r862): Error reading process cmdline: %s", strerror(errno));
    return -1;
  }
  if (!strstr(cmdline, "zubd")) return -1;  // up to the first NUL: the program path
  return atoi(pid);
}

uint32_t LocalGetLongSetting(const char* key, long* value) {
  if (!key || !value) return ERR_INVALID_PARAMETER;
  std::string path = RootPath(kSettingsFile);
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ZUBLIB_TranslateStdError(errno, "ZubLib(337.r862):");
  std::string text;
  char chunk[4096];
  ssize_t n;
  while ((n = read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<size_t>(n));
  int err = errno;
  close(fd);
  if (n < 0) return ZUBLIB_TranslateStdError(err, "ZubLib(371.r862):");
  size_t root = text.find("<zubSettings>");
  if (root == std::string::npos) return ERR_NO_DATA;
  std::string open = std::string("<") + key + ">", close = std::string("</") + key + ">";
  size_t start = text.find(open, root);
  if (start == std::string::npos) return ERR_NO_DATA;
  start += open.size();
  size_t end = text.find(close, start);
  if (end == std::string::npos || end == start) return ERR_NO_DATA;
  *value = strtol(text.substr(start, end - start).c_str(), nullptr, 10);
  return ERR_SUCCESS;
}

}  // namespace

int zubipc::CheckRunning() {
  static const CheckRunningFn host = HostFunction<CheckRunningFn>("ZUBLIB_CheckRunning");
  return host ? host() : LocalCheckRunning();
}

uint32_t zubipc::GetLongSetting(const char* key, long* value) {
  static const GetLongSettingFn host = HostFunction<GetLongSettingFn>("ZUBLIB_GetLongSetting");
  return host ? host(key, value) : LocalGetLongSetting(key, value);
}
