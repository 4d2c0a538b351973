#include "dsmlgatewaytime.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace {

const long kDefaultTimeoutMs = 30000;

std::string Trim(const std::string& s) {
  const char* ws = " \t\r\n\f\v";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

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
  long result = kDefaultTimeoutMs;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    if (eol == std::string::npos) eol = text.size();
    std::string line = Trim(text.substr(pos, eol - pos));
    pos = eol + 1;
    size_t eq = line.find('=');
    if (line.empty() || line[0] == '#' || eq == std::string::npos || Trim(line.substr(0, eq)) != "timeout") continue;
    std::string value = Trim(line.substr(eq + 1));
    char* end = nullptr;
    double seconds = strtod(value.c_str(), &end);
    // The gateway refuses such a value and ends at once; the default covers it.
    result = !value.empty() && !*end && seconds > 0 && seconds <= 86400 ? static_cast<long>(seconds * 1000)
                                                                        : kDefaultTimeoutMs;
  }
  return result;
}
