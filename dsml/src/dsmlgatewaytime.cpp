#include "dsmlgatewaytime.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "zub/zubconflines.h"

namespace {

const long kDefaultTimeoutMs = 30000;

}  // namespace

long dsml::GatewayTimeoutMs(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return kDefaultTimeoutMs;
  std::string text;
  char buf[4096];
  ssize_t n;
  // A configuration file is small; more is not read.
  while (text.size() < 65536 && (n = read(fd, buf, sizeof buf)) != 0) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    text.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  auto conf = zub::ParseConfLines(text);
  auto it = conf.find("timeout");
  if (it == conf.end()) return kDefaultTimeoutMs;
  const std::string& value = it->second;
  char* end = nullptr;
  double seconds = strtod(value.c_str(), &end);
  // The gateway refuses such a value and ends at once; the default covers it.
  return !value.empty() && !*end && seconds > 0 && seconds <= 86400 ? static_cast<long>(seconds * 1000)
                                                                    : kDefaultTimeoutMs;
}
