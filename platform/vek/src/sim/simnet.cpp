// The simulator's loop: sockets, connections, signals and child output.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <random>

#include "simulator.h"

namespace {
// Reads the monotonic clock, so timer deadlines do not move when the wall clock is changed; 3 s
// plus 250000000 ns gives 3250 ms.
long long NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

// A connection whose peer stopped reading is dropped once this much waits.
const size_t kMaxPending = 4u << 20;
// A client that sends more than this without a newline is dropped by ReadConn.
const size_t kMaxRequest = 1u << 20;
}  // namespace

// Copies the cluster's identity and the default request duration from the options; the listener
// for the control socket is only opened later, in Run.
CSimulator::CSimulator(const XOptions& options) : options_(options) {
  cluster_.name = options.name;
  cluster_.dn = options.dn;
  cluster_.ip = options.ip;
  cluster_.durationMs = options.durationMs;
  // Handles stay unique across restarts of the simulator, so a library that
  // registers again after a restart never takes over another's identity.
  std::random_device rd;
  // Two 32-bit draws form 64 random bits, and the mask keeps the low 47 of them, so a generated
  // handle stays inside the 1 to INT64_MAX range that HandleRegister accepts for a handle a client
  // hands back.
  nextRegId_ = (static_cast<uint64_t>(rd()) << 32 | rd()) & 0x7fffffffffffULL;
  // Zero is excluded so that a generated handle is never 0.
  if (nextRegId_ == 0) nextRegId_ = 1;
}

// Besides closing every descriptor, unlinks each listener's socket path so the next start can bind
// it again.
CSimulator::~CSimulator() {
  for (auto& kv : conns_) close(kv.first);
  for (auto& l : listeners_) {
    close(l.fd);
    unlink(l.path.c_str());
  }
  for (auto& kv : childOut_) close(kv.first);
  if (signalFd_ >= 0) close(signalFd_);
}

// Messages longer than 1023 characters are cut off by vsnprintf; each line is stamped with local
// time and the cluster name.
void CSimulator::Log(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  time_t now = time(nullptr);
  struct tm tmv;
  localtime_r(&now, &tmv);
  char stamp[32];
  strftime(stamp, sizeof stamp, "%H:%M:%S", &tmv);
  fprintf(stderr, "%s veksimd[%s]: %s\n", stamp, cluster_.name.c_str(), text);
  fflush(stderr);
}

// The node given here is copied into every connection accepted on this socket; Run passes -1 for
// the control socket, which has no node.
bool CSimulator::Listen(int node, const std::string& path, std::string* error) {
  int fd = vekwire::ListenUnix(path);
  if (fd < 0) {
    *error = "cannot listen on " + path + ": " + strerror(errno);
    return false;
  }
  listeners_.push_back({fd, node, path});
  return true;
}

// Accepts in a loop until accept4 fails, so one readiness report takes in every pending client;
// each connection is non-blocking and inherits the listener's node.
void CSimulator::Accept(const XListener& l) {
  for (;;) {
    int fd = accept4(l.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    XConn& c = conns_[fd];
    c.fd = fd;
    c.node = l.node;
  }
}

// Drains the socket until it would block, then handles each complete line in turn; a partial line
// stays in c.in for the next call.
void CSimulator::ReadConn(XConn& c) {
  char buf[4096];
  for (;;) {
    ssize_t n = recv(c.fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) {
      c.dead = true;
      break;
    }
    // Bytes are still read and thrown away, so the peer's close is noticed and the stream marked
    // dead.
    if (c.events) continue;  // an event stream carries nothing more from the client
    c.in.append(buf, static_cast<size_t>(n));
    // The check runs after each append, so a request is dropped once its buffered input passes 1
    // MiB.
    if (c.in.size() > kMaxRequest) {
      c.dead = true;
      break;
    }
  }
  size_t nl;
  // Line handling stops once a REGISTER turns the connection into an event stream or a failed one
  // marks it for closing; lines buffered before an EOF are still handled, but their replies are
  // never sent because FlushConn skips dead connections.
  while (!c.events && !c.closeAfterFlush && (nl = c.in.find('\n')) != std::string::npos) {
    std::string line = c.in.substr(0, nl);
    c.in.erase(0, nl + 1);
    Handle(c, vekwire::SplitLine(line));
  }
}

// Sends as much as the kernel takes; MSG_NOSIGNAL turns a closed peer into an error return instead
// of SIGPIPE.
void CSimulator::FlushConn(XConn& c) {
  while (!c.out.empty() && !c.dead) {
    ssize_t n = send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) {
      c.dead = true;
      break;
    }
    c.out.erase(0, static_cast<size_t>(n));
  }
  if (c.out.size() > kMaxPending) {
    Log("dropping a connection that does not read (%zu bytes waiting)", c.out.size());
    c.dead = true;
  }
  // Closes a connection only once its last queued byte has gone out, as a failed REGISTER needs.
  if (c.out.empty() && c.closeAfterFlush) c.dead = true;
}

void CSimulator::SendLine(XConn& c, const Fields& fields) {
  c.out += vekwire::JoinLine(fields);
}

// A reply is a line of the code plus head fields, then one line for each data entry, then a line
// holding only "."; Reply(c, 0, {"x"}) queues JoinLine({"0","x"}) and then ".\n".
void CSimulator::Reply(XConn& c, int code, const Fields& head, const Lines& data) {
  Fields first{std::to_string(code)};
  first.insert(first.end(), head.begin(), head.end());
  SendLine(c, first);
  for (const auto& d : data) SendLine(c, d);
  c.out += ".\n";
}

// The pipe maps to a log sequence number; if that entry is gone (after LOGCLEAR), output is still
// read but discarded.
void CSimulator::ReadChildOutput(int fd) {
  auto it = childOut_.find(fd);
  if (it == childOut_.end()) return;
  XLogEntry* e = nullptr;
  for (auto& entry : log_)
    if (entry.seq == it->second) e = &entry;
  char buf[4096];
  ssize_t n;
  // Reads until the pipe is empty or closed, storing at most the first 8192 bytes in the entry.
  while ((n = read(fd, buf, sizeof buf)) > 0) {
    // Keep the start of what a command prints; enough to diagnose it.
    if (e && e->output.size() < 8192)
      e->output.append(buf, std::min(static_cast<size_t>(n), 8192 - e->output.size()));
  }
  // EOF or a real error closes the pipe and marks the entry drained; LOG shows the command as
  // running until it is both drained and reaped.
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
    close(fd);
    childOut_.erase(it);
    if (e) e->drained = true;
  }
}

// Loops with WNOHANG because one SIGCHLD can stand for several exits; pids not in children_ are
// reaped and ignored.
void CSimulator::ReapChildren() {
  int status;
  pid_t pid;
  while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
    auto it = children_.find(pid);
    if (it == children_.end()) continue;
    for (auto& e : log_) {
      if (e.seq != it->second) continue;
      e.reaped = true;
      if (WIFEXITED(status))
        e.status = "exit " + std::to_string(WEXITSTATUS(status));
      else if (WIFSIGNALED(status))
        e.status = "signal " + std::to_string(WTERMSIG(status));
      Log("rexec on %s: %s", cluster_.NodeName(e.node).c_str(), e.status.c_str());
    }
    children_.erase(it);
  }
}

// All handled signals are blocked and read only through signalfd, so they are served in the loop
// between requests rather than interrupting one.
int CSimulator::Run() {
  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, SIGCHLD);
  sigaddset(&mask, SIGTERM);
  sigaddset(&mask, SIGINT);
  sigaddset(&mask, SIGHUP);
  sigprocmask(SIG_BLOCK, &mask, nullptr);
  signal(SIGPIPE, SIG_IGN);
  signalFd_ = signalfd(-1, &mask, SFD_NONBLOCK | SFD_CLOEXEC);
  if (signalFd_ < 0) {
    Log("signalfd: %s", strerror(errno));
    return 1;
  }
  std::string error;
  // Node -1 makes the main socket a control socket, where SDK operations are refused.
  if (!Listen(-1, options_.socket, &error)) {
    Log("%s", error.c_str());
    return 1;
  }
  Log("serving cluster %s (%s, %s) on %s", cluster_.name.c_str(), cluster_.dn.c_str(),
      cluster_.ip.c_str(), options_.socket.c_str());

  std::vector<pollfd> fds;
  while (!stop_) {
    // The poll set is rebuilt every round because listeners, connections and child pipes come and
    // go; it holds the signal fd, then listeners, then connections, then child pipes, and the
    // first* indices mark each group.
    fds.clear();
    fds.push_back({signalFd_, POLLIN, 0});
    size_t firstListener = fds.size();
    for (auto& l : listeners_) fds.push_back({l.fd, POLLIN, 0});
    size_t firstConn = fds.size();
    for (auto& kv : conns_)
      fds.push_back({kv.first, static_cast<short>(POLLIN | (kv.second.out.empty() ? 0 : POLLOUT)), 0});
    size_t firstChild = fds.size();
    for (auto& kv : childOut_) fds.push_back({kv.first, POLLIN, 0});

    // A negative value means no timer is due, so poll blocks; an overdue timer gives 0, and the
    // wait is capped at 60 s.
    long long next = NextTimerMs();
    int timeout = -1;
    if (next >= 0) {
      long long left = next - NowMs();
      timeout = left < 0 ? 0 : left > 60000 ? 60000 : static_cast<int>(left);
    }
    int r = poll(fds.data(), fds.size(), timeout);
    if (r < 0 && errno != EINTR) {
      Log("poll: %s", strerror(errno));
      return 1;
    }
    if (r > 0) {
      // Reads every queued signal; SIGTERM, SIGINT and SIGHUP end the loop after this round.
      if (fds[0].revents & POLLIN) {
        signalfd_siginfo si;
        while (read(signalFd_, &si, sizeof si) == static_cast<ssize_t>(sizeof si)) {
          if (si.ssi_signo == SIGCHLD) {
            ReapChildren();
          } else {
            Log("signal %u: stopping", si.ssi_signo);
            stop_ = true;
          }
        }
      }
      // Listeners may change while requests run (a new node); take a copy.
      std::vector<XListener> listeners(listeners_.begin(),
                                       listeners_.begin() + (firstConn - firstListener));
      // Only the listeners that were polled this round are checked, since index i must line up
      // with fds[firstListener + i].
      for (size_t i = 0; i < listeners.size(); ++i)
        if (fds[firstListener + i].revents & POLLIN) Accept(listeners[i]);
      for (size_t i = firstConn; i < firstChild; ++i) {
        auto it = conns_.find(fds[i].fd);
        if (it == conns_.end()) continue;
        if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) ReadConn(it->second);
      }
      for (size_t i = firstChild; i < fds.size(); ++i)
        if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) ReadChildOutput(fds[i].fd);
    }
    // Timers run after all input, and every connection is then flushed, not only those that
    // reported POLLOUT, so replies queued this round go out at once.
    RunTimers();
    for (auto it = conns_.begin(); it != conns_.end();) {
      FlushConn(it->second);
      if (it->second.dead) {
        close(it->first);
        it = conns_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // The STOP reply (and any last events) go out before the sockets close.
  for (auto& kv : conns_) {
    // The last flush blocks for up to 1 s per send on each connection instead of stopping at the
    // first EAGAIN.
    int flags = fcntl(kv.first, F_GETFL);
    fcntl(kv.first, F_SETFL, flags & ~O_NONBLOCK);
    timeval tv{1, 0};  // a client that does not read does not hold up the stop
    setsockopt(kv.first, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    FlushConn(kv.second);
  }
  Log("stopped");
  return 0;
}
