// vek-configd.py -init: brings the cluster services' view of the cluster
// configuration up to date on this node. Here it tells the node's simulator,
// which counts and logs the run (vekctl log).
//
// The daemon runs it at every listing of the cluster's resources (several a
// minute on a master node), so it is a small program of plain system calls,
// linked statically and built without the sanitizers: their start-up alone
// costs a tenth of a second of processor per run.
#include <errno.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char kRequest[] = "CONFIGD\t-init\n";
const int kTimeoutSeconds = 30;

int CannotReach(const std::string& path, int error) {
  fprintf(stderr, "vek-configd.py: cannot reach the cluster services at %s: %s\n", path.c_str(),
          error == EAGAIN || error == EWOULDBLOCK ? "timed out" : strerror(error));
  return 1;
}

bool EndsWith(const std::string& text, const char* tail) {
  const size_t n = strlen(tail);
  return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

int Init() {
  std::string root = getenv("ZUB_ROOT") ? getenv("ZUB_ROOT") : "";
  while (!root.empty() && root.back() == '/') root.pop_back();
  const std::string path = root + "/var/run/vek/vek.sock";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return CannotReach(path, ENAMETOOLONG);
  memcpy(address.sun_path, path.c_str(), path.size() + 1);

  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return CannotReach(path, errno);
  timeval limit{kTimeoutSeconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    const int error = errno;
    close(fd);
    return CannotReach(path, error);
  }
  for (size_t sent = 0; sent < sizeof kRequest - 1;) {
    ssize_t n = send(fd, kRequest + sent, sizeof kRequest - 1 - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      close(fd);
      return CannotReach(path, error);
    }
    sent += static_cast<size_t>(n);
  }
  std::string reply;
  while (!EndsWith(reply, "\n.\n")) {
    char chunk[4096];
    ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      close(fd);
      return CannotReach(path, error);
    }
    if (n == 0) break;
    reply.append(chunk, static_cast<size_t>(n));
  }
  close(fd);
  const std::string code = reply.substr(0, reply.find_first_of("\t\n"));
  if (code != "0") {
    fprintf(stderr, "vek-configd.py: the cluster services refused (%s)\n", code.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || strcmp(argv[1], "-init") != 0) {
    fprintf(stderr, "usage: vek-configd.py -init\n");
    return 2;
  }
  return Init();
}
