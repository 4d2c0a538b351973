#include "httpserver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <malloc.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cimomlog.h"
#include "httpstream.h"

namespace {

typedef CHttpStream::Clock Clock;

const size_t kMaxHeader = 64 * 1024;
// Bytes asked of the stream at once (a TLS record's payload).
const size_t kReadChunk = 16 * 1024;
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
// A new connection that has not logged in keeps this long to speak and log
// in before a newer one may close it: a flood cannot close a new caller's
// connection before its first bytes arrive.
const std::chrono::milliseconds kNewcomerTime(100);
// New connections taken from the listen queue at one wake, at most.
const int kAcceptBurst = 64;

enum EPHASE { PHASE_IDLE, PHASE_READING, PHASE_BUSY, PHASE_EVICTED };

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

void SendSimple(CHttpStream& s, int status) {
  std::string r = std::string("HTTP/1.1 ") + std::to_string(status) + " " + HttpReason(status) +
                  "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  s.WriteAll(r.data(), r.size(), Clock::now() + kRefusalWrite);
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

// How long a body may take: its deadline, and after a grace a minimum rate,
// so that a body that trickles in ends long before its deadline.
struct XBodyPace {
  Clock::time_point start, deadline;
  Clock::duration grace{0};
  size_t rate = 0;  // bytes per second; 0: none
  size_t got = 0;   // bytes read so far
  // When the next bytes are due.
  Clock::time_point Next() const {
    if (!rate) return deadline;
    auto due = start + grace +
               std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(static_cast<double>(got) / rate));
    return std::min(due, deadline);
  }
};

// Reads until `buf` holds `want` bytes: 0, 408 when the deadline passed or
// the body fell behind its rate, -1 when the stream ended or failed.
int Fill(CHttpStream& s, std::string& buf, size_t want, XBodyPace& pace) {
  char tmp[kReadChunk];
  while (buf.size() < want) {
    ssize_t n = s.Read(tmp, sizeof tmp, pace.Next());
    if (n <= 0) {
      if (!s.TimedOut()) return -1;
      CimomLog(CIMOMLOG_DEBUG, "request body %s after %zu bytes",
               Clock::now() >= pace.deadline ? "timed out" : "too slow: cut off", pace.got);
      return 408;
    }
    buf.append(tmp, static_cast<size_t>(n));
    pace.got += static_cast<size_t>(n);
  }
  return 0;
}

// A body of `length` bytes (part of it may be in `buf` already) into
// `body`; what follows it stays in `buf`. 0, or as Fill.
int ReadBody(CHttpStream& s, std::string& buf, size_t length, XBodyPace& pace, std::string& body) {
  // Room for the body at once: no doubling on the way, no second copy.
  if (buf.capacity() < length) buf.reserve(length);
  if (int r = Fill(s, buf, length, pace)) return r;
  if (buf.size() == length) {
    body.swap(buf);
  } else {
    body = buf.substr(0, length);
    buf.erase(0, length);
  }
  return 0;
}

// A chunked body of at most `limit` bytes, trailers dropped; each chunk
// takes its share of the budget first. 0, 400, 413, 503 (no share), or as
// Fill.
int ReadChunkedBody(CHttpStream& s, std::string& buf, size_t limit, XBodyPace& pace, CBodyShare& share,
                    std::string& body) {
  for (;;) {
    size_t le;
    while ((le = buf.find("\r\n")) == std::string::npos) {
      if (buf.size() > 1024) return 400;
      if (int r = Fill(s, buf, buf.size() + 1, pace)) return r;
    }
    std::string sizeText = buf.substr(0, le);
    char* endp = nullptr;
    unsigned long long sz = strtoull(sizeText.c_str(), &endp, 16);
    if (endp == sizeText.c_str() || !isxdigit(static_cast<unsigned char>(sizeText[0]))) return 400;
    if (sz > limit || body.size() + sz > limit) return 413;
    buf.erase(0, le + 2);
    if (sz == 0) {
      // Trailers, then the empty line.
      size_t te;
      while ((te = buf.find("\r\n")) != 0) {
        if (te != std::string::npos) buf.erase(0, te + 2);
        else if (buf.size() > kMaxHeader) return 400;
        else if (int r = Fill(s, buf, buf.size() + 1, pace)) return r;
      }
      buf.erase(0, 2);
      return 0;
    }
    if (!share.Add(sz)) return 503;
    if (int r = Fill(s, buf, sz + 2, pace)) return r;
    body.append(buf, 0, sz);
    buf.erase(0, sz + 2);
  }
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

struct CHttpServer::Conn {
  int fd = -1;
  bool tls = false;
  Clock::time_point accepted;
  std::thread thread;
  // EPHASE; only the connection's thread leaves PHASE_BUSY, and only an
  // eviction enters PHASE_EVICTED, so a request being answered is never cut.
  std::atomic<int> phase{PHASE_IDLE};
  std::atomic<Clock::rep> since{0};  // when the phase began
  std::atomic<bool> loggedIn{false};
  std::atomic<bool> answered{false};  // at least one request got its answer
  std::atomic<bool> spoke{false};     // a byte arrived (a TLS hello, a request)
  std::atomic<bool> done{false};
  std::string address;                // the peer's, as text
  std::string principal;              // whom it logged in as; under m_mutex

  // From one phase to another; false when the connection was evicted.
  bool Enter(int from, int to) {
    if (!phase.compare_exchange_strong(from, to)) return false;
    since = Clock::now().time_since_epoch().count();
    return true;
  }
};

CHttpServer::CHttpServer() {}

CHttpServer::~CHttpServer() {
  Reap(true);
  for (int fd : {m_httpsFd, m_httpFd, m_wake[0], m_wake[1]})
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
  if (opts.httpsPort >= 0) {
    m_ssl = SSL_CTX_new(TLS_server_method());
    if (!m_ssl) {
      error = "TLS: " + SslError();
      return false;
    }
    SSL_CTX_set_min_proto_version(m_ssl, TLS1_2_VERSION);
    SSL_CTX_set_options(m_ssl, SSL_OP_NO_RENEGOTIATION);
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

void CHttpServer::Reap(bool all) {
  std::list<std::unique_ptr<Conn>> finished;
  {
    std::lock_guard<std::mutex> l(m_mutex);
    for (auto it = m_conns.begin(); it != m_conns.end();) {
      if (all) shutdown((*it)->fd, SHUT_RDWR);
      if (all || (*it)->done) {
        finished.push_back(std::move(*it));
        it = m_conns.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& c : finished) {
    if (c->thread.joinable()) c->thread.join();
    close(c->fd);
  }
}

void CHttpServer::Run() {
  m_limitLogged = Clock::now() - kLimitLogPeriod;
  m_bodies.SetLimit(m_opts.bodyMemoryLimit);
  while (!m_stop) {
    pollfd fds[3];
    nfds_t n = 0;
    fds[n++] = {m_wake[0], POLLIN, 0};
    if (m_httpsFd >= 0) fds[n++] = {m_httpsFd, POLLIN, 0};
    if (m_httpFd >= 0) fds[n++] = {m_httpFd, POLLIN, 0};
    int r = poll(fds, n, 1000);
    Reap(false);
    TrimMemory();
    if (r <= 0) continue;
    for (nfds_t i = 1; i < n; ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      // A burst at a time: a flood must not leave new callers in the
      // listen queue behind it.
      for (int k = 0; k < kAcceptBurst && !m_stop; ++k) {
        sockaddr_storage peer{};
        socklen_t len = sizeof peer;
        int fd = accept4(fds[i].fd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) break;
        char text[INET6_ADDRSTRLEN] = "";
        if (peer.ss_family == AF_INET)
          inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&peer)->sin_addr, text, sizeof text);
        else if (peer.ss_family == AF_INET6)
          inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&peer)->sin6_addr, text, sizeof text);
        Admit(fd, fds[i].fd == m_httpsFd, text);
      }
    }
  }
  Reap(true);
}

void CHttpServer::TrimMemory() {
  // Large bodies and what was decoded from them sit in the arenas of the
  // threads that read them; without this the process keeps its peak.
  if (m_trimWanted && m_bodies.Used() == 0) {
    m_trimWanted = false;
    malloc_trim(0);
  }
}

void CHttpServer::Admit(int fd, bool tls, const std::string& address) {
  std::lock_guard<std::mutex> l(m_mutex);
  int open = 0, fromThere = 0, threads = 0;
  for (const auto& c : m_conns) {
    if (c->done) continue;
    ++threads;
    if (c->phase == PHASE_EVICTED) continue;
    ++open;
    if (!c->loggedIn && c->address == address) ++fromThere;
  }
  // At a limit the new connection replaces an older one. Without such a
  // victim (the others are busy, logged in, or new themselves) it is let in
  // all the same while the threads stay within twice the limit: connections
  // that are new now are victims in a moment, and a burst of connects must
  // not close a caller's connection that arrived in the middle of it.
  // Evicted threads end at once.
  bool admitted = threads < 2 * m_opts.maxConnections;
  if (admitted && fromThere >= m_opts.maxConnectionsPerAddress && EvictOne(&address)) --open;
  if (admitted && open >= m_opts.maxConnections) EvictOne();
  if (!admitted) ++m_refused;
  auto now = Clock::now();
  if ((m_evicted || m_refused) && now - m_limitLogged >= kLimitLogPeriod) {
    CimomLog(CIMOMLOG_WARNING,
             "connection limit of %d reached (or %d from one address before logging in): %lu waiting connections "
             "closed, %lu new ones refused",
             m_opts.maxConnections, m_opts.maxConnectionsPerAddress, m_evicted, m_refused);
    m_evicted = m_refused = 0;
    m_limitLogged = now;
  }
  if (!admitted) {
    close(fd);
    return;
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  auto c = std::make_unique<Conn>();
  c->fd = fd;
  c->tls = tls;
  c->accepted = now;
  c->since = now.time_since_epoch().count();
  c->address = address;
  Conn* raw = c.get();
  try {
    c->thread = std::thread([this, raw] { Serve(raw); });
  } catch (const std::exception& e) {
    CimomLog(CIMOMLOG_ERROR, "cannot start a connection thread: %s", e.what());
    close(fd);
    return;
  }
  m_conns.push_back(std::move(c));
}

bool CHttpServer::EvictOne(const std::string* address) {
  // Rank 0: not logged in and silent (an idle connect, a handshake that
  // never began). Rank 1: waiting or sending without having logged in,
  // before any answer; rank 2: after one (a real client, such as one asked
  // for credentials). Rank 3: a logged-in caller's idle kept-alive
  // connection. Oldest first within a rank: a flood's connections age while
  // a caller's request is quick.
  const int kNone = 4;
  const Clock::time_point newSince = Clock::now() - kNewcomerTime;
  for (int attempt = 0; attempt < 8; ++attempt) {
    Conn* victim = nullptr;
    int victimPhase = 0, victimRank = kNone;
    Clock::rep victimSince = 0;
    for (const auto& c : m_conns) {
      if (c->done || (address && c->address != *address)) continue;
      int phase = c->phase;
      bool loggedIn = c->loggedIn;
      if (!loggedIn && c->accepted > newSince) continue;
      int rank = !loggedIn && (phase == PHASE_IDLE || phase == PHASE_READING)
                     ? (!c->spoke ? 0 : c->answered ? 2 : 1)
                 : loggedIn && phase == PHASE_IDLE && !address ? 3
                                                               : kNone;
      Clock::rep since = c->since;
      if (rank < victimRank || (rank == victimRank && rank < kNone && since < victimSince)) {
        victim = c.get();
        victimPhase = phase;
        victimRank = rank;
        victimSince = since;
      }
    }
    if (!victim) return false;
    // A silent one may have spoken just now, before its thread looked (a
    // TLS hello waiting to be read): then it is no flood's, look again.
    if (victimRank == 0) {
      char b;
      if (recv(victim->fd, &b, 1, MSG_PEEK | MSG_DONTWAIT) > 0) {
        victim->spoke = true;
        continue;
      }
    }
    // The connection may have moved on meanwhile: then look again.
    if (victim->phase.compare_exchange_strong(victimPhase, PHASE_EVICTED)) {
      shutdown(victim->fd, SHUT_RDWR);
      ++m_evicted;
      return true;
    }
  }
  return false;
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

bool CHttpServer::Claim(Conn* c, const XCONNSTATE& state) {
  if (state.authHeader.empty()) return true;
  // Only this connection's thread writes its principal: reading it here
  // needs no lock.
  if (c->loggedIn && c->principal == state.user) return true;
  std::lock_guard<std::mutex> l(m_mutex);
  std::vector<Conn*> idle;
  int held = 0;
  for (const auto& o : m_conns) {
    if (o.get() == c || o->done || !o->loggedIn || o->phase == PHASE_EVICTED || o->principal != state.user) continue;
    ++held;
    if (o->phase == PHASE_IDLE) idle.push_back(o.get());
  }
  if (held >= m_opts.maxConnectionsPerUser) {
    // The principal's oldest idle connection makes room, if it has one.
    std::sort(idle.begin(), idle.end(), [](Conn* a, Conn* b) { return a->since < b->since; });
    bool made = false;
    for (Conn* o : idle) {
      int phase = PHASE_IDLE;
      if (o->phase.compare_exchange_strong(phase, PHASE_EVICTED)) {
        shutdown(o->fd, SHUT_RDWR);
        made = true;
        break;
      }
    }
    if (!made) {
      CimomLog(CIMOMLOG_DEBUG, "\"%s\" holds %d busy connections: request refused", LogText(state.user).c_str(), held);
      return false;
    }
  }
  c->principal = state.user;
  c->loggedIn = true;
  return true;
}

void CHttpServer::Serve(Conn* c) {
  // Every thread entry catches everything: nothing may end the process.
  try {
    SSL* ssl = nullptr;
    if (c->tls) {
      ssl = SSL_new(m_ssl);
      if (!ssl) throw std::bad_alloc();
      SSL_set_fd(ssl, c->fd);
    }
    CHttpStream s(c->fd, ssl);
    // Until a byte arrives the connection is the first to go at a limit.
    auto handshakeEnd = c->accepted + std::chrono::seconds(std::min(m_opts.handshakeTimeout, m_opts.headerTimeout));
    if (s.Readable(c->tls ? handshakeEnd : c->accepted + std::chrono::seconds(m_opts.headerTimeout))) c->spoke = true;
    if (!c->spoke || !s.Handshake(handshakeEnd)) {
      CimomLog(CIMOMLOG_DEBUG, "TLS handshake %s", s.TimedOut() ? "timed out" : "failed");
    } else {
      XCONNSTATE state;
      std::string buf;
      for (bool first = true; !m_stop && ServeOne(c, s, state, buf, first); first = false) {
      }
    }
  } catch (const std::exception& e) {
    CimomLog(CIMOMLOG_ERROR, "connection ended: %s", e.what());
  } catch (...) {
    CimomLog(CIMOMLOG_ERROR, "connection ended by an unknown failure");
  }
  // The peer sees the end now; the descriptor itself is closed when the
  // thread is reaped.
  shutdown(c->fd, SHUT_RDWR);
  c->done = true;
}

bool CHttpServer::ServeOne(Conn* c, CHttpStream& s, XCONNSTATE& state, std::string& buf, bool first) {
  using std::chrono::seconds;
  char tmp[kReadChunk];
  // The first byte: on a new connection within the head's deadline, which
  // counts from the accept; on a kept-alive one within the idle time.
  Clock::time_point headDeadline = c->accepted + seconds(m_opts.headerTimeout);
  if (buf.empty()) {
    ssize_t n = s.Read(tmp, sizeof tmp, first ? headDeadline : Clock::now() + seconds(m_opts.idleTimeout));
    if (n <= 0) return false;
    buf.append(tmp, static_cast<size_t>(n));
  }
  if (!c->Enter(PHASE_IDLE, PHASE_READING)) return false;
  if (!first) headDeadline = Clock::now() + seconds(m_opts.headerTimeout);

  // Head: one deadline for all of it, however the bytes trickle in.
  size_t end;
  while ((end = buf.find("\r\n\r\n")) == std::string::npos) {
    if (buf.size() > kMaxHeader) {
      SendSimple(s, 431);
      return false;
    }
    ssize_t n = s.Read(tmp, sizeof tmp, headDeadline);
    if (n <= 0) {
      if (s.TimedOut()) SendSimple(s, 408);
      return false;
    }
    buf.append(tmp, static_cast<size_t>(n));
  }
  XHTTPREQUEST req;
  req.tls = c->tls;
  if (int failure = ParseHead(buf.substr(0, end), req)) {
    SendSimple(s, failure);
    return false;
  }
  buf.erase(0, end + 4);

  // Body framing.
  const std::string* te = req.header("Transfer-Encoding");
  const std::string* cl = req.header("Content-Length");
  bool chunked = te && HasToken(*te, "chunked");
  unsigned long long length = 0;
  int failure = 0;
  if (!chunked && cl) {
    char* endp = nullptr;
    length = strtoull(cl->c_str(), &endp, 10);
    if (cl->empty() || *endp || !isdigit(static_cast<unsigned char>((*cl)[0]))) failure = 400;
    else if (length > m_opts.requestLimit) failure = 413;
  } else if (!chunked && (req.method == "POST" || req.method == "M-POST")) {
    failure = 411;
  }
  if (failure) {
    SendSimple(s, failure);
    return false;
  }

  // A large body waits for the admission check: nobody who has not logged
  // in makes the server read (and hold) more than a few KiB. Nor does a
  // principal that holds too many connections, nor anyone while the bodies
  // being read fill their budget.
  const bool large = chunked || length > kUncheckedBody;
  CBodyShare share(m_bodies);
  XHTTPRESPONSE refusal;
  bool admitted = true;
  if (m_admission && (large || !c->loggedIn)) {
    if (!c->Enter(PHASE_READING, PHASE_BUSY)) return false;
    admitted = CheckAdmission(req, refusal, state);
    c->phase = PHASE_READING;
    if (admitted && !Claim(c, state)) {
      Busy(refusal);
      admitted = false;
    } else if (!admitted && !large) {
      // The answer a small request gets without credentials, as the
      // handler would give it; the connection stays for the next try.
      if (!c->Enter(PHASE_READING, PHASE_BUSY)) return false;
      const std::string* conn = req.header("Connection");
      const std::string* expect = req.header("Expect");
      bool close = refusal.close || (conn && HasToken(*conn, "close")) ||
                   (req.version == "HTTP/1.0" && !(conn && HasToken(*conn, "keep-alive"))) ||
                   (length && expect && IEquals(*expect, "100-continue"));  // its body may never come
      if (!WriteAnswer(s, req, refusal, close, Clock::now() + seconds(m_opts.bodyTimeout)) || close) return false;
      // Its body, if any, is read and dropped.
      if (length) {
        XBodyPace pace{Clock::now(), Clock::now() + seconds(m_opts.headerTimeout), seconds(m_opts.bodyRateGrace),
                       m_opts.minBodyRate};
        std::string dropped;
        if (ReadBody(s, buf, length, pace, dropped)) return false;
      }
      c->answered = true;
      c->since = Clock::now().time_since_epoch().count();
      c->phase = PHASE_IDLE;
      return true;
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
    // The connection ends without the body. What the client sends on
    // meanwhile is read and dropped for a moment: closing on unread bytes
    // would reset the connection, and the client could lose the answer.
    WriteAnswer(s, req, refusal, true, Clock::now() + kRefusalWrite);
    size_t left = chunked ? m_opts.requestLimit : length;
    left -= std::min<size_t>(left, buf.size());
    Clock::time_point lingerEnd = Clock::now() + kLinger;
    ssize_t n;
    while (left && (n = s.Read(tmp, std::min(sizeof tmp, left), lingerEnd)) > 0) left -= static_cast<size_t>(n);
    return false;
  }

  // Body: one deadline for all of it, and a minimum rate after the grace.
  XBodyPace pace{Clock::now(), Clock::now() + seconds(m_opts.bodyTimeout), seconds(m_opts.bodyRateGrace),
                 m_opts.minBodyRate};
  const std::string* expect = req.header("Expect");
  if (expect && IEquals(*expect, "100-continue")) {
    static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
    if (!s.WriteAll(kContinue, sizeof kContinue - 1, pace.deadline)) return false;
  }
  if (chunked) failure = ReadChunkedBody(s, buf, m_opts.requestLimit, pace, share, req.body);
  else if (length) failure = ReadBody(s, buf, length, pace, req.body);
  if (failure) {
    if (failure > 0) SendSimple(s, failure);
    return false;
  }

  // Answer.
  if (!c->Enter(PHASE_READING, PHASE_BUSY)) return false;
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
  if (share.Taken() >= kTrimAfter) m_trimWanted = true;
  close = close || rsp.close;
  if (rsp.produce) {
    CChunkedSink sink(s, rsp, close, Clock::now() + seconds(m_opts.bodyTimeout));
    try {
      rsp.produce(sink);
    } catch (const std::exception& e) {
      CimomLog(CIMOMLOG_ERROR, "answer failed: %s", e.what());
      if (!sink.Started()) SendSimple(s, 500);
      return false;
    }
    const std::string* te = req.header("TE");
    if (!sink.Finish(te && HasToken(*te, "trailers")) || close) return false;
  } else if (!WriteAnswer(s, req, rsp, close, Clock::now() + seconds(m_opts.bodyTimeout)) || close) {
    return false;
  }
  c->answered = true;
  if (rsp.body.capacity() > state.spare.capacity() && rsp.body.capacity() <= kMaxSpare) state.spare.swap(rsp.body);
  c->since = Clock::now().time_since_epoch().count();
  c->phase = PHASE_IDLE;
  return true;
}
