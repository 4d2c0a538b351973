#include "gwconf.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "gwerror.h"
#include "zub/zubconflines.h"

std::map<std::string, std::string> ReadGatewayConf(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) GatewayFail("gatewayInternalError", "cannot open " + path + ": " + strerror(errno));
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_uid != geteuid() || (st.st_mode & 077)) {
    close(fd);
    GatewayFail("gatewayInternalError",
                path + " must belong to the gateway's user and be private (mode 0600)");
  }
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) != 0) {
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      close(fd);
      GatewayFail("gatewayInternalError", "cannot read " + path + ": " + strerror(e));
    }
    text.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return zub::ParseConfLines(text);
}
