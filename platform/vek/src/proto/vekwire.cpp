/*
 * Implements the line protocol. Fields are escaped and joined into tab-separated lines, and split
 * back with the escapes undone. CLineConn wraps a connected Unix stream socket: it sends whole
 * lines and buffers received bytes until a line feed arrives, with an optional deadline on the
 * monotonic clock. Transact uses these for one request: it connects, sends one line, reads the
 * code line, then collects data lines until a lone '.'. ParseInt gives the strict number parsing
 * that replies and settings rely on.
 */
#include "vekwire.h"

#include <errno.h>
#include <limits.h>
#include <unistd.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "vek/veksdk.h"
#include "zub/zubroot.h"

namespace vekwire {

// Backslash is escaped as well, so a literal backslash followed by 't' survives the round trip
// instead of turning into a tab.
std::string Escape(const std::string& field) {
  std::string out;
  out.reserve(field.size());
  for (char c : field) {
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\\': out += "\\\\"; break;
      default: out += c;
    }
  }
  return out;
}

std::string JoinLine(const Fields& fields) {
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) line += '\t';
    line += Escape(fields[i]);
  }
  line += '\n';
  return line;
}

// Starts with one empty field, so an empty line still gives element 0. An escape letter other than
// t, n or r yields the letter itself, so '\\' gives one backslash; a backslash as the last
// character is kept as it is.
Fields SplitLine(const std::string& line) {
  Fields fields(1);
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '\t') {
      fields.emplace_back();
    } else if (c == '\\' && i + 1 < line.size()) {
      char n = line[++i];
      fields.back() += n == 't' ? '\t' : n == 'n' ? '\n' : n == 'r' ? '\r' : n;
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

// Trailing slashes are dropped, so '/srv/n1/' and '/srv/n1' both give
// '/srv/n1/var/run/vek/vek.sock'.
std::string NodeSocketPath(const std::string& root) {
  std::string r = root;
  while (!r.empty() && r.back() == '/') r.pop_back();
  return r + "/var/run/vek/vek.sock";
}

std::string LocalNodeSocketPath() { return NodeSocketPath(zub::Root()); }

namespace {
// sun_path needs room for the terminating NUL, so a path of exactly sizeof sun_path characters is
// refused; the NUL is copied with the path.
bool FillAddress(const std::string& path, sockaddr_un* addr) {
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof addr->sun_path) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
  return true;
}

// The monotonic clock means a change of the wall clock cannot stretch or cut short a ReadLine
// deadline.
long long NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}
}  // namespace

int ConnectUnix(const std::string& path) {
  sockaddr_un addr;
  if (!FillAddress(path, &addr)) return -1;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // A connect interrupted by a signal is retried. On any other error, errno is saved around close
  // so the caller sees the connect error.
  while (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno == EINTR) continue;
    int e = errno;
    close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

int ListenUnix(const std::string& path) {
  sockaddr_un addr;
  if (!FillAddress(path, &addr)) return -1;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  // Removes a socket file left by an earlier run, since bind fails while the path exists.
  unlink(path.c_str());
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 64) != 0) {
    int e = errno;
    close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

CLineConn::~CLineConn() { Close(); }

bool CLineConn::Open(const std::string& path) {
  Close();
  fd_ = ConnectUnix(path);
  return fd_ >= 0;
}

// Also discards buffered bytes, so unread data from the old connection never appears on a reopened
// one.
void CLineConn::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  buffer_.clear();
}

bool CLineConn::Send(const std::string& line) {
  size_t done = 0;
  while (done < line.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of SIGPIPE. Short
    // sends loop until the whole line is out.
    ssize_t n = send(fd_, line.data() + done, line.size() - done, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool CLineConn::ReadLine(std::string* line, int timeoutMs) {
  // The deadline covers the whole line, not each recv. With timeoutMs 1000 and a line arriving in
  // two pieces 600 ms apart, the second poll waits only the remaining 400 ms.
  long long deadline = timeoutMs >= 0 ? NowMs() + timeoutMs : 0;
  for (;;) {
    size_t nl = buffer_.find('\n');
    if (nl != std::string::npos) {
      line->assign(buffer_, 0, nl);
      buffer_.erase(0, nl + 1);
      return true;
    }
    // After Close, lines already buffered are still returned before this fails.
    if (fd_ < 0) return false;
    if (timeoutMs >= 0) {
      long long left = deadline - NowMs();
      if (left < 0) left = 0;
      pollfd p{fd_, POLLIN, 0};
      int r = poll(&p, 1, static_cast<int>(left));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return false;
      if (r == 0) {
        errno = ETIMEDOUT;
        return false;
      }
    }
    char chunk[4096];
    ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    // End of stream returns false with errno 0, which callers can tell apart from ETIMEDOUT or a
    // socket error.
    if (n <= 0) {
      if (n == 0) errno = 0;
      return false;
    }
    buffer_.append(chunk, static_cast<size_t>(n));
  }
}

int Transact(const std::string& socketPath, const Fields& request, Reply* reply,
             int timeoutMs) {
  *reply = Reply();
  CLineConn conn;
  // A zero errno is replaced, because 0 means success to Transact's caller.
  if (!conn.Open(socketPath)) return errno ? errno : ECONNREFUSED;
  if (!conn.Send(JoinLine(request))) return errno ? errno : EPIPE;
  std::string line;
  // End of stream and socket errors while reading both count as a malformed reply.
  if (!conn.ReadLine(&line, timeoutMs)) return errno == ETIMEDOUT ? ETIMEDOUT : EPROTO;
  Fields head = SplitLine(line);
  long long code;
  // SplitLine always yields at least one field, so head[0] exists even for an empty line, which
  // then fails to parse.
  if (!ParseInt(head[0], -1000000, 1000000, &code)) return EPROTO;
  reply->code = static_cast<int>(code);
  reply->head.assign(head.begin() + 1, head.end());
  for (;;) {
    if (!conn.ReadLine(&line, timeoutMs)) return errno == ETIMEDOUT ? ETIMEDOUT : EPROTO;
    if (line == ".") return 0;
    reply->data.push_back(SplitLine(line));
  }
}

const char* ReturnText(int code) {
  switch (code) {
    case VEK_OK: return "success";
    case VEK_E_FAILED: return "the operation failed";
    case VEK_E_BUSY: return "a change of the resource is already under way";
    case VEK_E_INVALID_HANDLE: return "invalid handle";
    case VEK_E_NO_SERVICE: return "the cluster services did not answer";
    case VEK_E_INVALID_PARAMETER: return "invalid parameter";
    case VEK_E_NO_MEMORY: return "out of memory";
    case VEK_E_BUFFER_TOO_SMALL: return "buffer too small";
    case VEK_E_NO_SUCH_OBJECT: return "no such object";
    case VEK_E_NOT_JOINED: return "node is not a member of the cluster";
    case VEK_E_NOT_SUPPORTED: return "operation not supported";
    default: return "unknown error";
  }
}

// Accepts only an optional '-' followed by decimal digits, so a leading space or '+' is refused
// here even though strtoll would take it. Text longer than 20 characters is refused before
// parsing, and overflow shows up as errno ERANGE.
bool ParseInt(const std::string& text, long long min, long long max, long long* value) {
  if (text.empty() || text.size() > 20) return false;
  if (text[0] != '-' && (text[0] < '0' || text[0] > '9')) return false;
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno || *end || end == text.c_str() || v < min || v > max) return false;
  *value = v;
  return true;
}

// Resolves /proc/self/exe and keeps everything before the last slash. readlink writes no NUL,
// hence the explicit length.
std::string OwnFolder() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::string();
  std::string p(buf, static_cast<size_t>(n));
  return p.substr(0, p.rfind('/'));
}

}  // namespace vekwire
