// Migration: moving a resource between clusters, the source's clean-up, and offlines owed to it.
// Whether anything takes a connection at a peer's address: a plain TCP
// connect, bounded, that sends nothing. A peer whose object manager is
// stopped still takes connections (its kernel does); a lost host, a cut
// link or a closed port do not.
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "cimxml/calldeadline.h"
#include "clusterops.h"

namespace {

// The most one probe waits, below any caller's bound.
constexpr int kMostMs = 5000;

// Host and port of "https://host:port/...", "http://host" or "host:port".
bool HostPort(const std::string& url, std::string* host, std::string* port) {
  std::string rest = url;
  std::string defaultPort = "5989";
  const size_t scheme = rest.find("://");
  if (scheme != std::string::npos) {
    if (strncasecmp(rest.c_str(), "http:", 5) == 0) defaultPort = "5988";
    rest = rest.substr(scheme + 3);
  }
  rest = rest.substr(0, rest.find('/'));
  if (rest.empty()) return false;
  if (rest[0] == '[') {
    const size_t close = rest.find(']');
    if (close == std::string::npos) return false;
    *host = rest.substr(1, close - 1);
    *port = close + 2 < rest.size() && rest[close + 1] == ':' ? rest.substr(close + 2) : defaultPort;
    return true;
  }
  const size_t colon = rest.rfind(':');
  *host = rest.substr(0, colon);
  *port = colon == std::string::npos ? defaultPort : rest.substr(colon + 1);
  return !host->empty() && !port->empty();
}

int WaitMs() {
  int ms = kMostMs;
  CimXml::CallDeadline::TimePoint end;
  if (CimXml::CallDeadline::Current(&end)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    ms = std::max(0, std::min<int>(ms, static_cast<int>(left.count())));
  }
  return ms;
}

bool ConnectsWithin(const addrinfo* a, int ms) {
  const int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
  if (fd < 0) return false;
  bool ok = connect(fd, a->ai_addr, a->ai_addrlen) == 0;
  if (!ok && errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, ms) == 1) {
      int error = 0;
      socklen_t len = sizeof error;
      ok = getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
    }
  }
  close(fd);
  return ok;
}

}  // namespace

bool ZubMig::TakesConnections(const std::string& url) {
  std::string host, port;
  if (!HostPort(url, &host, &port)) return false;
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return false;
  bool ok = false;
  for (const addrinfo* a = found; a && !ok; a = a->ai_next) ok = ConnectsWithin(a, WaitMs());
  freeaddrinfo(found);
  return ok;
}
