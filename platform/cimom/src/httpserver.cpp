#include "httpserver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "bodyreader.h"
#include "cimomlog.h"
#include "httpstream.h"

namespace {

typedef CHttpStream::Clock Clock;

const size_t kMaxHeader = 64 * 1024;
// Bytes read from a connection at once on the loop.
const size_t kReadChunk = 16 * 1024;
// A head up to this size costs no share of the heads' budget.
const size_t kSmallHead = 8 * 1024;
// The largest body read before the admission check: whoever has not logged
// in costs a connection at most this and a head.
const size_t kUncheckedBody = 16 * 1024;
// The largest answer buffer a connection keeps for the next answer.
const size_t kMaxSpare = 32u << 20;
// Time given to a short refusal (400, 408, 413 ...) before the close.
const std::chrono::seconds kRefusalWrite(2);
// How long a refused body is read and dropped before the close.
const std::chrono::seconds kLinger(2);
// Connection-limit log lines come at most this often.
const std::chrono::seconds kLimitLogPeriod(10);
// A request whose body took at least this much has its freed memory given
// back to the system afterwards.
const size_t kTrimAfter = 1u << 20;
// A new connection keeps this long to speak before the soft limits may
// close it: a flood cannot close a new caller's connection before its
// first bytes arrive, however fast it connects.
const std::chrono::seconds kNewcomerTime(1);
// New connections taken from the listen queue at one wake, at most.
const int kAcceptBurst = 64;

std::string SslError() {
  unsigned long e = ERR_get_error();
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  return e ? buf : "unknown TLS error";
}

bool IEquals(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

bool HasToken(const std::string& list, const char* token) {
  size_t pos = 0;
  while (pos < list.size()) {
    size_t end = list.find(',', pos);
    if (end == std::string::npos) end = list.size();
    std::string t = list.substr(pos, end - pos);
    size_t b = t.find_first_not_of(" \t"), e = t.find_last_not_of(" \t");
    if (b != std::string::npos && IEquals(t.substr(b, e - b + 1), token)) return true;
    pos = end + 1;
  }
  return false;
}

bool WriteAnswer(CHttpStream& s, const XHTTPREQUEST& req, const XHTTPRESPONSE& rsp, bool close,
                 CHttpStream::Deadline d) {
  std::string out = "HTTP/1.1 " + std::to_string(rsp.status) + " " + HttpReason(rsp.status) + "\r\n";
  for (const auto& h : rsp.headers) out += h.first + ": " + h.second + "\r\n";
  out += "Content-Length: " + std::to_string(rsp.body.size()) + "\r\n";
  if (close) out += "Connection: close\r\n";
  out += "\r\n";
  bool withBody = req.method != "HEAD";
  // Small answers go in one write; large ones without a copy.
  if (withBody && rsp.body.size() < 256 * 1024) {
    out += rsp.body;
    return s.WriteAll(out.data(), out.size(), d);
  }
  return s.WriteAll(out.data(), out.size(), d) && (!withBody || s.WriteAll(rsp.body.data(), rsp.body.size(), d));
}

// An answer whose body is made while it is sent, in chunks. Each chunk goes
// in one write, so that no small segment waits on the peer's ACK.
class CChunkedSink : public CBodySink {
 public:
  CChunkedSink(CHttpStream& s, const XHTTPRESPONSE& rsp, bool close, CHttpStream::Deadline d)
      : m_s(s), m_rsp(rsp), m_close(close), m_deadline(d) {}

  bool Write(const char* p, size_t n) override {
    if (m_failed) return false;
    if (!n) return true;
    m_frame.clear();
    if (!m_started) Head();
    char size[24];
    snprintf(size, sizeof size, "%zx\r\n", n);
    m_frame += size;
    m_frame.append(p, n);
    m_frame += "\r\n";
    return Send();
  }
  bool Started() const override { return m_started; }
  void Trailer(const std::string& name, const std::string& value) override {
    m_trailer += name + ": " + value + "\r\n";
  }

  // The last chunk and the trailer; false when the connection must end
  // (the client is gone, or an error cannot reach it but as a cut body).
  bool Finish(bool clientTakesTrailers) {
    if (m_failed) return false;
    m_frame.clear();
    if (!m_started) Head();
    if (!m_trailer.empty() && !clientTakesTrailers) {
      if (!m_frame.empty()) Send();
      return false;
    }
    m_frame += "0\r\n" + m_trailer + "\r\n";
    return Send();
  }

 private:
  void Head() {
    m_started = true;
    m_frame = "HTTP/1.1 " + std::to_string(m_rsp.status) + " " + HttpReason(m_rsp.status) + "\r\n";
    for (const auto& h : m_rsp.headers) m_frame += h.first + ": " + h.second + "\r\n";
    m_frame += "Transfer-Encoding: chunked\r\n";
    if (m_close) m_frame += "Connection: close\r\n";
    m_frame += "\r\n";
  }
  bool Send() {
    if (!m_s.WriteAll(m_frame.data(), m_frame.size(), m_deadline)) m_failed = true;
    return !m_failed;
  }

  CHttpStream& m_s;
  const XHTTPRESPONSE& m_rsp;
  bool m_close;
  CHttpStream::Deadline m_deadline;
  bool m_started = false;
  bool m_failed = false;
  std::string m_frame;
  std::string m_trailer;
};

// The answer to a request that must wait: too many at once.
void Busy(XHTTPRESPONSE& rsp) {
  rsp = XHTTPRESPONSE();
  rsp.status = 503;
  rsp.headers.emplace_back("Retry-After", "1");
  rsp.close = true;
}

// The request line and header fields; 0, or the status to refuse with.
int ParseHead(const std::string& head, XHTTPREQUEST& req) {
  size_t lineEnd = head.find("\r\n");
  std::string line = head.substr(0, lineEnd);
  size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
  if (sp1 == std::string::npos || sp2 == sp1) return 400;
  req.method = line.substr(0, sp1);
  req.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  req.version = line.substr(sp2 + 1);
  if (req.version != "HTTP/1.1" && req.version != "HTTP/1.0") return 505;
  size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
  while (pos < head.size()) {
    size_t e = head.find("\r\n", pos);
    if (e == std::string::npos) e = head.size();
    std::string h = head.substr(pos, e - pos);
    pos = e + 2;
    size_t colon = h.find(':');
    if (colon == std::string::npos || colon == 0) return 400;
    std::string v = h.substr(colon + 1);
    size_t b = v.find_first_not_of(" \t"), ve = v.find_last_not_of(" \t");
    req.headers.emplace_back(h.substr(0, colon), b == std::string::npos ? "" : v.substr(b, ve - b + 1));
  }
  return 0;
}

}  // namespace

const char* HttpReason(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Unknown";
  }
}

const std::string* XHTTPREQUEST::header(const char* name) const {
  for (const auto& h : headers)
    if (IEquals(h.first, name)) return &h.second;
  return nullptr;
}

XCONNSTATE::~XCONNSTATE() {
  if (!authHeader.empty()) explicit_bzero(&authHeader[0], authHeader.size());
}

namespace {

enum ESTATE {
  S_HANDSHAKE,  // TLS handshake on the loop
  S_IDLE,       // waiting for a request's first byte
  S_HEAD,       // reading a request's head
  S_READY,      // head complete, waiting for a request thread
  S_WORKER,     // with a request thread
  S_WRITE,      // the loop writes what is pending
  S_DELAY,      // an answer that waits (a turned-away login)
  S_PARKED,     // a request whose credentials wait for their turn
  S_DRAIN,      // dropping the body of a refused request, then the next request
  S_LINGER,     // dropping what comes for a moment, then the close
  S_CLOSING,    // handed back to be closed
};

enum EAFTER { AFTER_HEAD, AFTER_CLOSE, AFTER_DRAIN, AFTER_LINGER };

// The loop wakes at least this often to look at deadlines while any are
// near; with nothing on it but kept-alive connections and requests being
// served, at the earliest idle time-out and at least once a second.
const int kTickMs = 50;
const auto kQuietWait = std::chrono::seconds(1);

std::string SimpleBytes(int status) {
  return std::string("HTTP/1.1 ") + std::to_string(status) + " " + HttpReason(status) +
         "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

std::string AnswerBytes(const XHTTPREQUEST& req, const XHTTPRESPONSE& rsp, bool close) {
  std::string out = "HTTP/1.1 " + std::to_string(rsp.status) + " " + HttpReason(rsp.status) + "\r\n";
  for (const auto& h : rsp.headers) out += h.first + ": " + h.second + "\r\n";
  out += "Content-Length: " + std::to_string(rsp.body.size()) + "\r\n";
  if (close) out += "Connection: close\r\n";
  out += "\r\n";
  if (req.method != "HEAD") out += rsp.body;
  return out;
}

}  // namespace

struct CHttpServer::Conn {
  int fd = -1;
  SSL* ssl = nullptr;
  bool tls = false;
  std::string address;  // the peer's, as text
  Clock::time_point accepted;
  // Owned by the loop, or by the request thread that serves the connection
  // (S_READY and S_WORKER); the state itself is read by others.
  std::atomic<int> state{S_HEAD};
  Clock::time_point deadline;  // of what the loop waits for
  Clock::time_point sendAt;    // S_DELAY: when the answer goes; S_PARKED: the turn
  Clock::time_point since;     // when it last went quiet: the oldest goes first
  unsigned watched = 0;        // epoll events asked for
  bool registered = false;     // with epoll
  bool first = true;           // no request read yet
  bool spoke = false;          // a byte arrived (a TLS hello, a request)
  bool answered = false;       // at least one request got its answer
  bool closed = false;
  std::atomic<bool> kill{false};  // its principal's cap wants it closed
  std::atomic<bool> loggedIn{false};
  std::string principal;  // whom it logged in as; under m_mutex
  bool silent = false;    // in m_silent
  std::list<Conn*>::iterator silentAt;
  std::list<std::unique_ptr<Conn>>::iterator at;
  std::string buf;  // read and not yet used
  std::string out;  // to be written by the loop
  size_t outDone = 0;
  int after = AFTER_HEAD;
  size_t drain = 0;  // body bytes to drop
  size_t headShare = 0;  // of m_heads, for `buf`
  XCONNSTATE session;
};

CHttpServer::CHttpServer() {}

CHttpServer::~CHttpServer() {
  {
    std::lock_guard<std::mutex> l(m_mutex);
    while (!m_conns.empty()) Drop(m_conns.front().get(), false);
  }
  m_dead.clear();
  for (int fd : {m_httpsFd, m_httpFd, m_wake[0], m_wake[1], m_epoll})
    if (fd >= 0) close(fd);
  if (m_ssl) SSL_CTX_free(m_ssl);
}

int CHttpServer::Listen(int port, int& bound, std::string& error) {
  bool v6 = m_opts.address.find(':') != std::string::npos;
  // Non-blocking: the accept loop takes what is queued until none is left.
  int fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    error = std::string("socket: ") + strerror(errno);
    return -1;
  }
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_storage ss{};
  socklen_t len;
  if (v6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET6, m_opts.address.c_str(), &a->sin6_addr) != 1) {
      error = "bad listen address " + m_opts.address;
      close(fd);
      return -1;
    }
    len = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&ss);
    a->sin_family = AF_INET;
    a->sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, m_opts.address.c_str(), &a->sin_addr) != 1) {
      error = "bad listen address " + m_opts.address;
      close(fd);
      return -1;
    }
    len = sizeof *a;
  }
  if (bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0 || listen(fd, SOMAXCONN) != 0) {
    error = "cannot listen on " + m_opts.address + ":" + std::to_string(port) + ": " + strerror(errno);
    close(fd);
    return -1;
  }
  len = sizeof ss;
  getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
  bound = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port : reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
  return fd;
}

bool CHttpServer::Open(const Options& opts, Handler handler, Admission admission, std::string& error) {
  m_opts = opts;
  m_handler = std::move(handler);
  m_admission = std::move(admission);
  if (pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    error = std::string("pipe: ") + strerror(errno);
    return false;
  }
  m_epoll = epoll_create1(EPOLL_CLOEXEC);
  if (m_epoll < 0) {
    error = std::string("epoll: ") + strerror(errno);
    return false;
  }
  if (opts.httpsPort >= 0) {
    m_ssl = SSL_CTX_new(TLS_server_method());
    if (!m_ssl) {
      error = "TLS: " + SslError();
      return false;
    }
    SSL_CTX_set_min_proto_version(m_ssl, TLS1_2_VERSION);
    SSL_CTX_set_options(m_ssl, SSL_OP_NO_RENEGOTIATION);
    // The loop retries a write from where the pending bytes start now; a
    // connection that waits holds no TLS buffers.
    SSL_CTX_set_mode(m_ssl, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER | SSL_MODE_RELEASE_BUFFERS);
    if (SSL_CTX_use_certificate_chain_file(m_ssl, opts.certificate.c_str()) != 1) {
      error = "TLS certificate " + opts.certificate + ": " + SslError();
      return false;
    }
    if (SSL_CTX_use_PrivateKey_file(m_ssl, opts.privateKey.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(m_ssl) != 1) {
      error = "TLS private key " + opts.privateKey + ": " + SslError();
      return false;
    }
    m_httpsFd = Listen(opts.httpsPort, m_httpsPort, error);
    if (m_httpsFd < 0) return false;
  }
  if (opts.httpPort >= 0) {
    m_httpFd = Listen(opts.httpPort, m_httpPort, error);
    if (m_httpFd < 0) return false;
  }
  for (int* fd : {&m_wake[0], &m_httpsFd, &m_httpFd}) {
    if (*fd < 0) continue;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.ptr = fd;
    epoll_ctl(m_epoll, EPOLL_CTL_ADD, *fd, &ev);
  }

  // Connections stay below the descriptor limit, with room for the
  // listeners, the log, providers' files and a directory connection per
  // request thread.
  rlimit rl{};
  if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
    rlimit raised = rl;
    raised.rlim_cur = rl.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) rl = raised;
  }
  long others = 64 + 2L * opts.maxRequestThreads;
  long room = rl.rlim_cur == RLIM_INFINITY ? opts.maxConnections : static_cast<long>(rl.rlim_cur) - others;
  room = std::max(16L, room);
  m_limit = static_cast<int>(std::min<long>(opts.maxConnections, room));
  if (m_limit < opts.maxConnections)
    CimomLog(CIMOMLOG_WARNING, "max_connections %d lowered to %d: %lu descriptors for the process", opts.maxConnections,
             m_limit, static_cast<unsigned long>(rl.rlim_cur));
  // The limit holds for connections older than a moment; new ones may pass
  // it up to the hard bound meanwhile. Those who have not logged in leave
  // an eighth to those who have.
  m_hardLimit = static_cast<int>(std::min<long>(2L * m_limit, room));
  m_reserve = std::max(1, m_limit / 8);
  m_guestLimit = m_limit - m_reserve;
  return true;
}

void CHttpServer::Stop() {
  m_stop = true;
  if (m_wake[1] >= 0) {
    char c = 1;
    ssize_t r = write(m_wake[1], &c, 1);
    (void)r;
  }
}

void CHttpServer::Run() {
  m_limitLogged = Clock::now() - kLimitLogPeriod;
  m_bodies.SetLimit(m_opts.bodyMemoryLimit);
  m_heads.SetLimit(m_opts.headMemoryLimit);
  epoll_event evs[256];
  auto nextSweep = Clock::now();
  int wait = 0;
  while (!m_stop) {
    int n = epoll_wait(m_epoll, evs, 256, wait);
    for (int i = 0; i < n && !m_stop; ++i) {
      void* p = evs[i].data.ptr;
      if (p == &m_wake[0]) {
        char b[64];
        while (read(m_wake[0], b, sizeof b) > 0) {
        }
      } else if (p == &m_httpsFd || p == &m_httpFd) {
        int lfd = *static_cast<int*>(p);
        // A burst at a time: a flood must not leave new callers in the
        // listen queue behind it.
        for (int k = 0; k < kAcceptBurst; ++k) {
          sockaddr_storage peer{};
          socklen_t len = sizeof peer;
          int fd = accept4(lfd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
          if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE) PauseAccept(true);
            break;
          }
          char text[INET6_ADDRSTRLEN] = "";
          if (peer.ss_family == AF_INET)
            inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&peer)->sin_addr, text, sizeof text);
          else if (peer.ss_family == AF_INET6)
            inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&peer)->sin6_addr, text, sizeof text);
          Accept(fd, lfd == m_httpsFd, text);
        }
      } else {
        OnEvent(static_cast<Conn*>(p), evs[i].events);
      }
    }
    TakeBack();
    auto now = Clock::now();
    if (now >= nextSweep) {
      Sweep(now);
      nextSweep = now + std::chrono::milliseconds(kTickMs);
    }
    m_dead.clear();
    wait = NextWaitMs(now, nextSweep);
  }

  // The end: every connection's peer sees it now, which also ends the
  // waits of the requests being served.
  {
    std::lock_guard<std::mutex> l(m_mutex);
    for (const auto& c : m_conns) shutdown(c->fd, SHUT_RDWR);
    m_work.notify_all();
  }
  for (auto& t : m_threads) t.join();
  m_threads.clear();
  {
    std::lock_guard<std::mutex> l(m_mutex);
    while (!m_conns.empty()) Drop(m_conns.front().get(), false);
    m_ready[0].clear();
    m_ready[1].clear();
    m_back.clear();
  }
  m_dead.clear();
  m_throttle.Flush(Clock::now(), true);
  CimomLog(CIMOMLOG_INFO,
           "connections: %lu accepted, %lu closed at the limit, %lu refused at the limit, %lu refused logins answered "
           "late; %d request threads at most",
           m_accepted, m_evictedTotal, m_refusedTotal, m_throttle.WaitedRefusals(), m_peakThreads);
}

void CHttpServer::PauseAccept(bool pause) {
  // Out of descriptors: a listener that stays readable would spin the loop.
  if (m_acceptPaused == pause) return;
  m_acceptPaused = pause;
  for (int* fd : {&m_httpsFd, &m_httpFd}) {
    if (*fd < 0) continue;
    epoll_event ev{};
    ev.events = pause ? 0u : static_cast<unsigned>(EPOLLIN);
    ev.data.ptr = fd;
    epoll_ctl(m_epoll, EPOLL_CTL_MOD, *fd, &ev);
  }
}

int CHttpServer::NextWaitMs(Clock::time_point now, Clock::time_point nextSweep) {
  auto ms = [](Clock::duration d) {
    return std::max<long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
  };
  const int tick = static_cast<int>(ms(nextSweep - now));
  // Whatever Sweep may have to do soon keeps the tick.
  if (m_acceptPaused || m_trimWanted || !m_throttle.Quiet()) return tick;
  Clock::time_point due = now + kQuietWait;
  {
    std::lock_guard<std::mutex> l(m_mutex);
    if (m_evicted || m_refused || m_guests > m_guestLimit || static_cast<int>(m_conns.size()) > m_limit)
      return tick;
    for (const auto& a : m_guestsAt)
      if (a.second > m_opts.maxConnectionsPerAddress) return tick;
    for (const auto& p : m_conns) {
      const Conn* c = p.get();
      const int st = c->state;
      // A request thread hands its connection back through the wake pipe.
      if (st == S_READY || st == S_WORKER) continue;
      if (st != S_IDLE || c->kill) return tick;
      due = std::min(due, c->deadline);
    }
  }
  return static_cast<int>(std::max<long>(tick, ms(due - now) + 1));
}

void CHttpServer::TrimMemory(Clock::time_point now) {
  // Large bodies and what was decoded from them sit in the arenas of the
  // threads that read them; without this the process keeps its peak. Not
  // only once no body is in flight: under a flood that never comes. At
  // most once a second, as it walks every arena.
  if (m_trimWanted && now - m_trimmed >= std::chrono::seconds(1)) {
    m_trimWanted = false;
    m_trimmed = now;
    malloc_trim(0);
  }
}

void CHttpServer::Accept(int fd, bool tls, const std::string& address) {
  auto now = Clock::now();
  std::lock_guard<std::mutex> l(m_mutex);
  ++m_accepted;
  // Beyond the hard bound (or the share of those not logged in) the oldest
  // connection that has not logged in makes room at once, however young;
  // the softer limits are kept by the sweep.
  bool room = true;
  while (room && (static_cast<int>(m_conns.size()) >= m_hardLimit || m_guests >= m_hardLimit - m_reserve)) {
    Conn* v = Victim(nullptr, Clock::time_point::max());
    if (v) Drop(v, true);
    else room = false;
  }
  if (!room) {
    ++m_refused;
    ++m_refusedTotal;
    close(fd);
    return;
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  SSL* ssl = nullptr;
  if (tls) {
    ssl = SSL_new(m_ssl);
    if (!ssl || SSL_set_fd(ssl, fd) != 1) {
      if (ssl) SSL_free(ssl);
      close(fd);
      return;
    }
  }
  auto owned = std::make_unique<Conn>();
  Conn* c = owned.get();
  c->fd = fd;
  c->ssl = ssl;
  c->tls = tls;
  c->address = address;
  c->accepted = c->since = now;
  c->state = tls ? S_HANDSHAKE : S_IDLE;
  c->deadline = now + std::chrono::seconds(tls ? std::min(m_opts.handshakeTimeout, m_opts.headerTimeout)
                                               : m_opts.headerTimeout);
  m_conns.push_back(std::move(owned));
  c->at = std::prev(m_conns.end());
  c->silent = true;
  c->silentAt = m_silent.insert(m_silent.end(), c);
  ++m_guests;
  ++m_guestsAt[address];
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.ptr = c;
  if (epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &ev) != 0) {
    Drop(c, false);
    return;
  }
  c->registered = true;
  c->watched = EPOLLIN;
}

CHttpServer::Conn* CHttpServer::Victim(const std::string* address, Clock::time_point quietBefore) {
  // First the oldest connection that sent nothing (an idle connect, a
  // handshake that never began); a flood's connections age while a
  // caller's speak at once.
  for (auto it = m_silent.begin(); it != m_silent.end();) {
    Conn* c = *it;
    if (c->accepted > quietBefore) break;  // the rest are younger still
    if (address && c->address != *address) {
      ++it;
      continue;
    }
    // It may have spoken just now, before the loop looked.
    char b;
    if (recv(c->fd, &b, 1, MSG_PEEK | MSG_DONTWAIT) > 0) {
      c->spoke = true;
      c->silent = false;
      it = m_silent.erase(it);
      continue;
    }
    return c;
  }
  // Then the oldest one waiting on the loop without having logged in: one
  // that got no answer yet before one that did (a real client asked for
  // its credentials).
  Conn* best = nullptr;
  for (const auto& p : m_conns) {
    Conn* c = p.get();
    int st = c->state;
    if (c->loggedIn || st == S_READY || st == S_WORKER || st == S_CLOSING || c->since > quietBefore ||
        (address && c->address != *address))
      continue;
    if (!best || c->answered < best->answered || (c->answered == best->answered && c->since < best->since)) best = c;
  }
  return best;
}

void CHttpServer::Trim(Clock::time_point now) {
  // A new connection keeps a moment to speak, however fast others come
  // after it: only those quiet for that long close for the soft limits.
  const Clock::time_point quietBefore = now - kNewcomerTime;
  std::vector<std::string> crowded;
  for (const auto& a : m_guestsAt)
    if (a.second > m_opts.maxConnectionsPerAddress) crowded.push_back(a.first);
  for (const auto& address : crowded) {
    for (;;) {
      auto at = m_guestsAt.find(address);
      if (at == m_guestsAt.end() || at->second <= m_opts.maxConnectionsPerAddress) break;
      Conn* v = Victim(&address, quietBefore);
      if (!v) break;
      Drop(v, true);
    }
  }
  while (static_cast<int>(m_conns.size()) > m_limit || m_guests > m_guestLimit) {
    Conn* v = Victim(nullptr, quietBefore);
    if (!v) break;
    Drop(v, true);
  }
}

void CHttpServer::Drop(Conn* c, bool evicted) {
  if (c->closed) return;
  c->closed = true;
  if (c->registered) epoll_ctl(m_epoll, EPOLL_CTL_DEL, c->fd, nullptr);
  c->registered = false;
  if (c->silent) m_silent.erase(c->silentAt);
  c->silent = false;
  if (!c->loggedIn) {
    --m_guests;
    auto at = m_guestsAt.find(c->address);
    if (at != m_guestsAt.end() && --at->second <= 0) m_guestsAt.erase(at);
  }
  if (c->ssl) {
    // Best effort: the socket does not block.
    if (SSL_is_init_finished(c->ssl)) SSL_shutdown(c->ssl);
    ERR_clear_error();
    SSL_free(c->ssl);
    c->ssl = nullptr;
  }
  // Given back before the peer can see the close.
  m_heads.Give(c->headShare);
  c->headShare = 0;
  close(c->fd);
  if (evicted) {
    ++m_evicted;
    ++m_evictedTotal;
  }
  // Freed after the loop's round: an event of this round may name it.
  m_dead.push_back(std::move(*c->at));
  m_conns.erase(c->at);
}

void CHttpServer::Close(Conn* c) {
  std::lock_guard<std::mutex> l(m_mutex);
  Drop(c, false);
}

void CHttpServer::Watch(Conn* c, unsigned events) {
  if (c->closed) return;
  if (c->registered && c->watched == events) return;
  epoll_event ev{};
  ev.events = events;
  ev.data.ptr = c;
  if (epoll_ctl(m_epoll, c->registered ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, c->fd, &ev) != 0) return Close(c);
  c->registered = true;
  c->watched = events;
}

void CHttpServer::Spoke(Conn* c) {
  if (c->spoke) return;
  c->spoke = true;
  std::lock_guard<std::mutex> l(m_mutex);
  if (c->silent) m_silent.erase(c->silentAt);
  c->silent = false;
}

bool CHttpServer::Pull(Conn* c, bool* waitWrite) {
  char tmp[kReadChunk];
  // A head beyond its limit is refused by a request thread: no more is read.
  while (c->buf.size() <= kMaxHeader) {
    ssize_t n;
    if (c->ssl) {
      ERR_clear_error();
      int r = SSL_read(c->ssl, tmp, sizeof tmp);
      if (r <= 0) {
        int e = SSL_get_error(c->ssl, r);
        ERR_clear_error();
        if (e == SSL_ERROR_WANT_READ) return true;
        if (e == SSL_ERROR_WANT_WRITE) {
          if (waitWrite) *waitWrite = true;
          return true;
        }
        return false;
      }
      n = r;
    } else {
      n = recv(c->fd, tmp, sizeof tmp, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
      if (n == 0) return false;
    }
    size_t got = static_cast<size_t>(n), skip = 0;
    if (c->state == S_LINGER) skip = got;
    else if (c->state == S_DRAIN) skip = std::min(got, c->drain), c->drain -= skip;
    c->buf.append(tmp + skip, got - skip);
    if (!ChargeHead(c)) {
      // No room for another large head now: refused, and no more is read.
      std::string().swap(c->buf);
      SyncHead(c);
      c->out = SimpleBytes(431);
      c->outDone = 0;
      c->after = AFTER_CLOSE;
      c->state = S_WRITE;
      c->deadline = Clock::now() + kRefusalWrite;
      Watch(c, EPOLLOUT);
      return true;
    }
    if (c->state == S_DRAIN && !c->drain) Idle(c);
  }
  return true;
}

bool CHttpServer::Push(Conn* c) {
  while (c->outDone < c->out.size()) {
    const char* p = c->out.data() + c->outDone;
    size_t left = c->out.size() - c->outDone;
    ssize_t w;
    if (c->ssl) {
      ERR_clear_error();
      int r = SSL_write(c->ssl, p, static_cast<int>(std::min<size_t>(left, 1u << 30)));
      if (r <= 0) {
        int e = SSL_get_error(c->ssl, r);
        ERR_clear_error();
        if (e == SSL_ERROR_WANT_WRITE) return Watch(c, EPOLLOUT), true;
        if (e == SSL_ERROR_WANT_READ) return Watch(c, EPOLLIN), true;
        return false;
      }
      w = r;
    } else {
      w = send(c->fd, p, left, MSG_NOSIGNAL);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Watch(c, EPOLLOUT), true;
      if (w <= 0) return false;
    }
    c->outDone += static_cast<size_t>(w);
  }
  // All out: what comes after.
  c->out.clear();
  c->outDone = 0;
  auto now = Clock::now();
  switch (c->after) {
    case AFTER_CLOSE:
      return false;
    case AFTER_LINGER:
      // Closing on unread bytes would reset the connection, and the client
      // could lose the answer: what it sends on is dropped for a moment.
      c->state = S_LINGER;
      c->deadline = now + kLinger;
      c->buf.clear();
      Watch(c, EPOLLIN);
      return true;
    case AFTER_DRAIN:
      if (c->drain) {
        c->state = S_DRAIN;
        c->deadline = now + std::chrono::seconds(m_opts.headerTimeout);
        Watch(c, EPOLLIN);
        return true;
      }
      break;
  }
  Idle(c);
  return true;
}

bool CHttpServer::ChargeHead(Conn* c) {
  size_t need = c->buf.capacity() > kSmallHead ? c->buf.capacity() : 0;
  if (need <= c->headShare) return true;
  if (!m_heads.Take(need - c->headShare)) return false;
  c->headShare = need;
  return true;
}

void CHttpServer::SyncHead(Conn* c) {
  if (c->buf.size() <= kSmallHead && c->buf.capacity() > kSmallHead) std::string(c->buf).swap(c->buf);
  size_t need = c->buf.capacity() > kSmallHead ? c->buf.capacity() : 0;
  if (need < c->headShare) {
    m_heads.Give(c->headShare - need);
    c->headShare = need;
  }
}

void CHttpServer::Idle(Conn* c) {
  SyncHead(c);
  auto now = Clock::now();
  c->first = false;
  c->since = now;
  if (c->buf.empty()) {
    c->state = S_IDLE;
    c->deadline = now + std::chrono::seconds(m_opts.idleTimeout);
  } else {
    c->state = S_HEAD;
    c->deadline = now + std::chrono::seconds(m_opts.headerTimeout);
  }
  Watch(c, EPOLLIN);
}

void CHttpServer::OnEvent(Conn* c, unsigned events) {
  if (c->closed) return;
  int st = c->state;
  if (st == S_READY || st == S_WORKER || st == S_CLOSING) return;
  if (st == S_DELAY || st == S_PARKED) {
    if (events & (EPOLLHUP | EPOLLERR)) Close(c);
    return;
  }
  if (st == S_WRITE) {
    if (!Push(c)) Close(c);
    // A kept-alive connection may hold its next request already.
    if (!c->closed && (c->state == S_IDLE || c->state == S_HEAD)) OnEvent(c, EPOLLIN);
    return;
  }
  if (events & EPOLLIN) Spoke(c);
  if (st == S_HANDSHAKE) {
    ERR_clear_error();
    int r = SSL_accept(c->ssl);
    if (r != 1) {
      int e = SSL_get_error(c->ssl, r);
      ERR_clear_error();
      if (e == SSL_ERROR_WANT_READ) Watch(c, EPOLLIN);
      else if (e == SSL_ERROR_WANT_WRITE) Watch(c, EPOLLOUT);
      else {
        CimomLog(CIMOMLOG_DEBUG, "TLS handshake failed");
        Close(c);
      }
      return;
    }
    // The head's deadline counts from the accept.
    c->state = st = S_IDLE;
    c->deadline = c->accepted + std::chrono::seconds(m_opts.headerTimeout);
    Watch(c, EPOLLIN);
  }
  bool waitWrite = false;
  if (!Pull(c, &waitWrite)) return Close(c);
  if (c->closed) return;
  st = c->state;
  if (waitWrite) Watch(c, EPOLLIN | EPOLLOUT);
  else if (c->registered && c->watched != EPOLLIN && st != S_WRITE) Watch(c, EPOLLIN);
  if (st == S_IDLE && !c->buf.empty()) {
    // The head's deadline: on a new connection from the accept, on a
    // kept-alive one from its first byte.
    c->state = st = S_HEAD;
    if (!c->first) c->deadline = Clock::now() + std::chrono::seconds(m_opts.headerTimeout);
  }
  if (st == S_HEAD && (c->buf.find("\r\n\r\n") != std::string::npos || c->buf.size() > kMaxHeader)) Ready(c);
}

void CHttpServer::Ready(Conn* c) {
  if (c->registered) epoll_ctl(m_epoll, EPOLL_CTL_DEL, c->fd, nullptr);
  c->registered = false;
  c->state = S_READY;
  std::lock_guard<std::mutex> l(m_mutex);
  m_ready[c->loggedIn ? 0 : 1].push_back(c);
  int queued = static_cast<int>(m_ready[0].size() + m_ready[1].size());
  if (queued > m_idleThreads && static_cast<int>(m_threads.size()) < m_opts.maxRequestThreads) {
    try {
      m_threads.emplace_back([this] { Work(); });
      m_peakThreads = std::max(m_peakThreads, static_cast<int>(m_threads.size()));
    } catch (const std::exception& e) {
      CimomLog(CIMOMLOG_ERROR, "cannot start a request thread: %s", e.what());
    }
  }
  m_work.notify_one();
}

void CHttpServer::TakeBack() {
  std::vector<Conn*> back;
  {
    std::lock_guard<std::mutex> l(m_mutex);
    back.swap(m_back);
  }
  for (Conn* c : back) {
    int st = c->state;
    if (st == S_CLOSING) {
      Close(c);
    } else if (st == S_DELAY || st == S_PARKED) {
      Watch(c, 0);
    } else {
      c->state = S_WRITE;
      Watch(c, EPOLLOUT);
      OnEvent(c, EPOLLOUT);
    }
  }
}

void CHttpServer::Sweep(Clock::time_point now) {
  std::vector<Conn*> ended;
  for (const auto& p : m_conns) {
    Conn* c = p.get();
    int st = c->state;
    if (c->kill && st != S_READY && st != S_WORKER) {
      ended.push_back(c);
      continue;
    }
    if (st == S_DELAY) {
      if (now >= c->sendAt) {
        c->state = S_WRITE;
        c->deadline = now + kRefusalWrite;
        Watch(c, EPOLLOUT);
      }
    } else if (st == S_PARKED) {
      if (now >= c->sendAt) Ready(c);
    } else if (st != S_READY && st != S_WORKER && st != S_CLOSING && now >= c->deadline) {
      if (st == S_HEAD) {
        // A head that did not come in time is told so.
        c->out = SimpleBytes(408);
        c->outDone = 0;
        c->after = AFTER_CLOSE;
        c->state = S_WRITE;
        c->deadline = now + kRefusalWrite;
        Watch(c, EPOLLOUT);
      } else {
        if (st == S_HANDSHAKE) CimomLog(CIMOMLOG_DEBUG, "TLS handshake timed out");
        ended.push_back(c);
      }
    }
  }
  for (Conn* c : ended) Close(c);
  TrimMemory(now);
  m_throttle.Flush(now);
  if (m_acceptPaused) PauseAccept(false);
  std::lock_guard<std::mutex> l(m_mutex);
  Trim(now);
  if ((m_evicted || m_refused) && now - m_limitLogged >= kLimitLogPeriod) {
    CimomLog(CIMOMLOG_WARNING,
             "connection limit of %d reached (or %d from one address before logging in): %lu waiting connections "
             "closed, %lu new ones refused",
             m_limit, m_opts.maxConnectionsPerAddress, m_evicted, m_refused);
    m_evicted = m_refused = 0;
    m_limitLogged = now;
  }
}

void CHttpServer::Work() {
  std::unique_lock<std::mutex> l(m_mutex);
  for (;;) {
    while (!m_stop && m_ready[0].empty() && m_ready[1].empty()) {
      ++m_idleThreads;
      m_work.wait(l);
      --m_idleThreads;
    }
    if (m_stop) return;
    // Callers who logged in on their connection go first.
    auto& q = m_ready[0].empty() ? m_ready[1] : m_ready[0];
    Conn* c = q.front();
    q.pop_front();
    c->state = S_WORKER;
    l.unlock();
    Serve(c);
    l.lock();
    m_back.push_back(c);
    char b = 1;
    ssize_t r = write(m_wake[1], &b, 1);
    (void)r;
  }
}

void CHttpServer::Serve(Conn* c) {
  // Every thread entry catches everything: nothing may end the process.
  try {
    ServeRequest(c);
    return;
  } catch (const std::exception& e) {
    CimomLog(CIMOMLOG_ERROR, "connection ended: %s", e.what());
  } catch (...) {
    CimomLog(CIMOMLOG_ERROR, "connection ended by an unknown failure");
  }
  c->state = S_CLOSING;
}

void CHttpServer::Defer(Conn* c, std::string bytes, std::chrono::milliseconds delay, int after, size_t drain) {
  auto now = Clock::now();
  c->out = std::move(bytes);
  c->outDone = 0;
  c->after = after;
  c->drain = drain;
  c->sendAt = now + delay;
  c->deadline = c->sendAt + kRefusalWrite;
  c->state = delay.count() > 0 ? S_DELAY : S_WRITE;
}

bool CHttpServer::CheckAdmission(const XHTTPREQUEST& req, XHTTPRESPONSE& refusal, XCONNSTATE& state) {
  try {
    return m_admission(req, refusal, state);
  } catch (const std::exception& e) {
    CimomLog(CIMOMLOG_ERROR, "request failed: %s", e.what());
    refusal = XHTTPRESPONSE();
    refusal.status = 500;
    return false;
  }
}

void CHttpServer::Refuse(Conn* c, int status) {
  // What the connection read ahead goes now, not with the connection.
  std::string().swap(c->buf);
  Defer(c, SimpleBytes(status), std::chrono::milliseconds(0), AFTER_CLOSE);
}

void CHttpServer::Park(Conn* c, Clock::time_point at) {
  c->sendAt = c->deadline = at;
  c->state = S_PARKED;
}

bool CHttpServer::Claim(Conn* c, const XCONNSTATE& state) {
  if (state.authHeader.empty()) return true;
  // Only the thread serving the connection writes its principal: reading
  // it here needs no lock.
  if (c->loggedIn && c->principal == state.user) return true;
  {
    std::lock_guard<std::mutex> l(m_mutex);
    std::vector<Conn*> idle;
    int held = 0;
    for (const auto& o : m_conns) {
      if (o.get() == c || o->closed || o->kill || !o->loggedIn || o->principal != state.user) continue;
      ++held;
      if (o->state == S_IDLE) idle.push_back(o.get());
    }
    if (held >= m_opts.maxConnectionsPerUser) {
      // The principal's oldest idle connection makes room, if it has one;
      // the loop closes it.
      if (idle.empty()) {
        CimomLog(CIMOMLOG_DEBUG, "\"%s\" holds %d busy connections: request refused", LogText(state.user).c_str(),
                 held);
        return false;
      }
      Conn* o =
          *std::min_element(idle.begin(), idle.end(), [](Conn* a, Conn* b) { return a->accepted < b->accepted; });
      o->kill = true;
      shutdown(o->fd, SHUT_RDWR);
    }
    c->principal = state.user;
    if (!c->loggedIn) {
      c->loggedIn = true;
      --m_guests;
      auto at = m_guestsAt.find(c->address);
      if (at != m_guestsAt.end() && --at->second <= 0) m_guestsAt.erase(at);
    }
  }
  return true;
}

void CHttpServer::ServeRequest(Conn* c) {
  using std::chrono::seconds;
  const auto none = std::chrono::milliseconds(0);
  CHttpStream s(c->fd, c->ssl, false);
  XCONNSTATE& state = c->session;
  std::string& buf = c->buf;

  size_t end = buf.find("\r\n\r\n");
  if (end == std::string::npos || end > kMaxHeader) return Refuse(c, 431);
  XHTTPREQUEST req;
  req.tls = c->tls;
  req.address = c->address;
  if (int failure = ParseHead(buf.substr(0, end), req)) return Refuse(c, failure);
  // Kept until the admission check: a request that waits for its turn
  // comes back as it came.
  std::string head = buf.substr(0, end + 4);
  buf.erase(0, end + 4);

  // Body framing: one way, or the request is refused. Two lengths that
  // differ, or a length beside a transfer coding, are read one way here
  // and maybe another by a proxy in front.
  const std::string* te = req.header("Transfer-Encoding");
  const std::string* cl = nullptr;
  int failure = 0;
  for (const auto& h : req.headers) {
    if (!IEquals(h.first, "Content-Length")) continue;
    if (cl && *cl != h.second) failure = 400;
    cl = &h.second;
  }
  if (te && cl) failure = 400;
  bool chunked = te && HasToken(*te, "chunked");
  unsigned long long length = 0;
  if (failure) {
  } else if (!chunked && cl) {
    char* endp = nullptr;
    length = strtoull(cl->c_str(), &endp, 10);
    if (cl->empty() || *endp || !isdigit(static_cast<unsigned char>((*cl)[0]))) failure = 400;
    else if (length > m_opts.requestLimit) failure = 413;
  } else if (!chunked && (req.method == "POST" || req.method == "M-POST")) {
    failure = 411;
  }
  if (failure) return Refuse(c, failure);

  // A large body waits for the admission check: nobody who has not logged
  // in makes the server read (and hold) more than a few KiB. Nor does a
  // principal that holds too many connections, nor anyone while the bodies
  // being read fill their budget. Credentials new to the connection are
  // checked there too, before any body is read: they may have to wait for
  // their turn.
  const bool large = chunked || length > kUncheckedBody;
  const std::string* auth = req.header("Authorization");
  const bool newCredentials = !c->loggedIn || (auth && *auth != state.authHeader);
  CBodyShare share(m_bodies);
  // Memory of a large body goes back to the system afterwards, however the
  // request ends (before the share is given back).
  struct XTrimAfter {
    CBodyShare& share;
    std::atomic<bool>& wanted;
    ~XTrimAfter() {
      if (share.Taken() >= kTrimAfter) wanted = true;
    }
  } trimAfter{share, m_trimWanted};
  XHTTPRESPONSE refusal;
  bool admitted = true;
  if (m_admission && (large || newCredentials)) {
    admitted = CheckAdmission(req, refusal, state);
    if (!admitted && refusal.retryAt != Clock::time_point()) {
      buf.insert(0, head);
      return Park(c, refusal.retryAt);
    }
    if (admitted && !Claim(c, state)) {
      Busy(refusal);
      admitted = false;
    } else if (!admitted && !large) {
      // The answer a small request gets without credentials, as the
      // handler would give it, written by the loop (after a while when the
      // login was turned away); its body, if any, is dropped there, and
      // the connection stays for the next try.
      const std::string* conn = req.header("Connection");
      const std::string* expect = req.header("Expect");
      bool close = refusal.close || (conn && HasToken(*conn, "close")) ||
                   (req.version == "HTTP/1.0" && !(conn && HasToken(*conn, "keep-alive"))) ||
                   (length && expect && IEquals(*expect, "100-continue"));  // its body may never come
      size_t here = std::min<size_t>(length, buf.size());
      buf.erase(0, here);
      c->answered = true;
      return Defer(c, AnswerBytes(req, refusal, close), refusal.delay, close ? AFTER_CLOSE : AFTER_DRAIN,
                   length - here);
    }
  }
  if (admitted && large && !chunked && !share.Add(length)) {
    if (length > m_bodies.Limit()) {
      refusal = XHTTPRESPONSE();
      refusal.status = 413;
    } else {
      Busy(refusal);
    }
    admitted = false;
  }
  if (!admitted) {
    // The connection ends without the body.
    std::string().swap(buf);
    return Defer(c, AnswerBytes(req, refusal, true), refusal.delay, AFTER_LINGER);
  }

  if (large) CimomLog(CIMOMLOG_DEBUG, "reading a body of %llu bytes for \"%s\"", length, LogText(state.user).c_str());
  // Body: one deadline for all of it, and a minimum rate after the grace.
  XBodyPace pace{Clock::now(), Clock::now() + seconds(m_opts.bodyTimeout), seconds(m_opts.bodyRateGrace),
                 m_opts.minBodyRate};
  const std::string* expect = req.header("Expect");
  if (expect && IEquals(*expect, "100-continue")) {
    static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
    if (!s.WriteAll(kContinue, sizeof kContinue - 1, pace.deadline)) return void(c->state = S_CLOSING);
  }
  if (chunked) failure = ReadChunkedBody(s, buf, m_opts.requestLimit, pace, share, req.body);
  else if (length) failure = ReadBody(s, buf, length, pace, req.body);
  if (failure > 0) return Refuse(c, failure);
  if (failure) return void(c->state = S_CLOSING);

  // Answer.
  XHTTPRESPONSE rsp;
  const std::string* conn = req.header("Connection");
  bool close = (conn && HasToken(*conn, "close")) ||
               (req.version == "HTTP/1.0" && !(conn && HasToken(*conn, "keep-alive")));
  try {
    m_handler(req, rsp, state);
  } catch (const std::exception& e) {
    CimomLog(CIMOMLOG_ERROR, "request failed: %s", e.what());
    rsp = XHTTPRESPONSE();
    rsp.status = 500;
    rsp.close = true;
  }
  // A caller who logged in (again, maybe as another) on the way.
  if (!Claim(c, state)) rsp.close = true;
  close = close || rsp.close;
  c->answered = true;
  if (rsp.produce) {
    CChunkedSink sink(s, rsp, close, Clock::now() + seconds(m_opts.bodyTimeout));
    try {
      rsp.produce(sink);
    } catch (const std::exception& e) {
      CimomLog(CIMOMLOG_ERROR, "answer failed: %s", e.what());
      if (!sink.Started()) return Defer(c, SimpleBytes(500), none, AFTER_CLOSE);
      return void(c->state = S_CLOSING);
    }
    const std::string* trailers = req.header("TE");
    if (!sink.Finish(trailers && HasToken(*trailers, "trailers")) || close) return void(c->state = S_CLOSING);
  } else if (!WriteAnswer(s, req, rsp, close, Clock::now() + seconds(m_opts.bodyTimeout)) || close) {
    return void(c->state = S_CLOSING);
  }
  if (rsp.body.capacity() > state.spare.capacity() && rsp.body.capacity() <= kMaxSpare) state.spare.swap(rsp.body);
  // Back to the loop for the next request.
  Defer(c, std::string(), none, AFTER_HEAD);
}
