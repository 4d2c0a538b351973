// Loopback sockets for tests: a listener on a free port of 127.0.0.1 (the
// kernel accepts connections for it whether or not the test ever does), a
// port there on which nothing listens, and a connection to a port there.
//
//   int port = 0;
//   int fd = zubtest::ListenLoopback(&port);
//   ASSERT_GE(fd, 0);
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace zubtest {

// A listening socket on a free port of 127.0.0.1, the port in `*port`; -1
// on failure.
inline int ListenLoopback(int* port, int backlog = 16) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, backlog) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    close(fd);
    return -1;
  }
  *port = ntohs(a.sin_port);
  return fd;
}

// A port of 127.0.0.1 that was free a moment ago; nothing listens on it.
inline int ClosedLoopbackPort() {
  int port = 0;
  int fd = ListenLoopback(&port);
  if (fd >= 0) close(fd);
  return port;
}

// A TCP connection to `port` on 127.0.0.1, from the loopback address
// `from` (host order; 0: the system's choice). A non-blocking one may still
// be connecting. -1 on failure.
inline int ConnectLoopback(int port, bool nonBlocking = false, uint32_t from = 0) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
  if (fd < 0) return -1;
  if (from) {
    sockaddr_in src{};
    src.sin_family = AF_INET;
    src.sin_addr.s_addr = htonl(from);
    bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src);
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace zubtest
