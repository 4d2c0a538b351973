#include "httpserver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "cimomlog.h"

namespace {

const size_t kMaxHeader = 64 * 1024;
// The largest answer buffer a connection keeps for the next answer.
const size_t kMaxSpare = 32u << 20;

std::string SslError() {
  unsigned long e = ERR_get_error();
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  return e ? buf : "unknown TLS error";
}

// One connection's byte stream, plain or TLS.
class Stream {
 public:
  Stream(int fd, SSL* ssl) : m_fd(fd), m_ssl(ssl) {}
  ~Stream() {
    if (m_ssl) {
      SSL_shutdown(m_ssl);
      SSL_free(m_ssl);
    }
  }
  // >0 bytes, 0 end of stream, <0 failure or time-out.
  ssize_t Read(char* buf, size_t n) {
    if (!m_ssl) {
      ssize_t r;
      do r = ::recv(m_fd, buf, n, 0);
      while (r < 0 && errno == EINTR);
      return r;
    }
    int r = SSL_read(m_ssl, buf, static_cast<int>(n > INT32_MAX ? INT32_MAX : n));
    if (r > 0) return r;
    int err = SSL_get_error(m_ssl, r);
    ERR_clear_error();
    return err == SSL_ERROR_ZERO_RETURN ? 0 : -1;
  }
  bool WriteAll(const char* p, size_t n) {
    while (n) {
      ssize_t w;
      if (m_ssl) {
        int r = SSL_write(m_ssl, p, static_cast<int>(n > (1u << 30) ? (1u << 30) : n));
        if (r <= 0) {
          ERR_clear_error();
          return false;
        }
        w = r;
      } else {
        w = ::send(m_fd, p, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
      }
      p += w;
      n -= static_cast<size_t>(w);
    }
    return true;
  }

 private:
  int m_fd;
  SSL* m_ssl;
};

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

void SendSimple(Stream& s, int status, const char* extra = "") {
  std::string r = std::string("HTTP/1.1 ") + std::to_string(status) + " " + HttpReason(status) +
                  "\r\nContent-Length: 0\r\nConnection: close\r\n" + extra + "\r\n";
  s.WriteAll(r.data(), r.size());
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
  std::thread thread;
  std::atomic<bool> done{false};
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
  int fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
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
  if (bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0 || listen(fd, 128) != 0) {
    error = "cannot listen on " + m_opts.address + ":" + std::to_string(port) + ": " + strerror(errno);
    close(fd);
    return -1;
  }
  len = sizeof ss;
  getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
  bound = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port : reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
  return fd;
}

bool CHttpServer::Open(const Options& opts, Handler handler, std::string& error) {
  m_opts = opts;
  m_handler = std::move(handler);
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
  while (!m_stop) {
    pollfd fds[3];
    nfds_t n = 0;
    fds[n++] = {m_wake[0], POLLIN, 0};
    if (m_httpsFd >= 0) fds[n++] = {m_httpsFd, POLLIN, 0};
    if (m_httpFd >= 0) fds[n++] = {m_httpFd, POLLIN, 0};
    int r = poll(fds, n, 1000);
    Reap(false);
    if (r <= 0) continue;
    for (nfds_t i = 1; i < n; ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      int fd = accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::lock_guard<std::mutex> l(m_mutex);
      if (static_cast<int>(m_conns.size()) >= m_opts.maxConnections) {
        CimomLog(CIMOMLOG_WARNING, "connection refused: %d connections open", m_opts.maxConnections);
        close(fd);
        continue;
      }
      timeval tv{m_opts.idleTimeout, 0};
      setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
      int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      auto c = std::make_unique<Conn>();
      c->fd = fd;
      c->tls = fds[i].fd == m_httpsFd;
      Conn* raw = c.get();
      try {
        c->thread = std::thread([this, raw] { Serve(raw); });
      } catch (const std::exception& e) {
        CimomLog(CIMOMLOG_ERROR, "cannot start a connection thread: %s", e.what());
        close(fd);
        continue;
      }
      m_conns.push_back(std::move(c));
    }
  }
  Reap(true);
}

void CHttpServer::Serve(Conn* c) {
  // Every thread entry catches everything: nothing may end the process.
  try {
    SSL* ssl = nullptr;
    if (c->tls) {
      ssl = SSL_new(m_ssl);
      if (!ssl) throw std::bad_alloc();
      SSL_set_fd(ssl, c->fd);
      if (SSL_accept(ssl) != 1) {
        CimomLog(CIMOMLOG_DEBUG, "TLS handshake failed: %s", SslError().c_str());
        ERR_clear_error();
        SSL_free(ssl);
        shutdown(c->fd, SHUT_RDWR);
        c->done = true;
        return;
      }
    }
    Stream s(c->fd, ssl);
    XCONNSTATE state;
    std::string buf;
    char tmp[65536];
    while (!m_stop) {
      // Head.
      size_t end;
      while ((end = buf.find("\r\n\r\n")) == std::string::npos) {
        if (buf.size() > kMaxHeader) {
          SendSimple(s, 431);
          shutdown(c->fd, SHUT_RDWR);
          c->done = true;
          return;
        }
        ssize_t n = s.Read(tmp, sizeof tmp);
        if (n <= 0) {
          shutdown(c->fd, SHUT_RDWR);
          c->done = true;
          return;
        }
        buf.append(tmp, static_cast<size_t>(n));
      }
      XHTTPREQUEST req;
      req.tls = c->tls;
      std::string head = buf.substr(0, end);
      buf.erase(0, end + 4);
      size_t lineEnd = head.find("\r\n");
      std::string line = head.substr(0, lineEnd);
      size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
      if (sp1 == std::string::npos || sp2 == sp1) {
        SendSimple(s, 400);
        break;
      }
      req.method = line.substr(0, sp1);
      req.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
      req.version = line.substr(sp2 + 1);
      if (req.version != "HTTP/1.1" && req.version != "HTTP/1.0") {
        SendSimple(s, 505);
        break;
      }
      bool bad = false;
      size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
      while (pos < head.size()) {
        size_t e = head.find("\r\n", pos);
        if (e == std::string::npos) e = head.size();
        std::string h = head.substr(pos, e - pos);
        pos = e + 2;
        size_t colon = h.find(':');
        if (colon == std::string::npos || colon == 0) {
          bad = true;
          break;
        }
        std::string v = h.substr(colon + 1);
        size_t b = v.find_first_not_of(" \t"), ve = v.find_last_not_of(" \t");
        req.headers.emplace_back(h.substr(0, colon), b == std::string::npos ? "" : v.substr(b, ve - b + 1));
      }
      if (bad) {
        SendSimple(s, 400);
        break;
      }
      // Body.
      const std::string* te = req.header("Transfer-Encoding");
      const std::string* cl = req.header("Content-Length");
      const std::string* expect = req.header("Expect");
      if (expect && IEquals(*expect, "100-continue")) {
        static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
        if (!s.WriteAll(kContinue, sizeof kContinue - 1)) break;
      }
      auto fill = [&](size_t want) {
        while (buf.size() < want) {
          ssize_t n = s.Read(tmp, sizeof tmp);
          if (n <= 0) return false;
          buf.append(tmp, static_cast<size_t>(n));
        }
        return true;
      };
      if (te && HasToken(*te, "chunked")) {
        bool ok = true;
        for (;;) {
          size_t le;
          while ((le = buf.find("\r\n")) == std::string::npos) {
            if (buf.size() > 1024 || !fill(buf.size() + 1)) {
              ok = false;
              break;
            }
          }
          if (!ok) break;
          std::string sizeText = buf.substr(0, le);
          char* endp = nullptr;
          unsigned long long sz = strtoull(sizeText.c_str(), &endp, 16);
          if (endp == sizeText.c_str() || sz > m_opts.requestLimit ||
              req.body.size() + sz > m_opts.requestLimit) {
            ok = false;
            break;
          }
          buf.erase(0, le + 2);
          if (sz == 0) {
            // Trailers, then the empty line.
            size_t te2;
            while ((te2 = buf.find("\r\n")) != 0) {
              if (te2 == std::string::npos) {
                if (buf.size() > kMaxHeader || !fill(buf.size() + 1)) {
                  ok = false;
                  break;
                }
                continue;
              }
              buf.erase(0, te2 + 2);
            }
            if (ok) buf.erase(0, 2);
            break;
          }
          if (!fill(sz + 2)) {
            ok = false;
            break;
          }
          req.body.append(buf, 0, sz);
          buf.erase(0, sz + 2);
        }
        if (!ok) {
          SendSimple(s, 413);
          break;
        }
      } else if (cl) {
        char* endp = nullptr;
        unsigned long long len = strtoull(cl->c_str(), &endp, 10);
        if (cl->empty() || *endp || len > m_opts.requestLimit) {
          SendSimple(s, len > m_opts.requestLimit ? 413 : 400);
          break;
        }
        if (!fill(len)) break;
        req.body = buf.substr(0, len);
        buf.erase(0, len);
      } else if (req.method == "POST" || req.method == "M-POST") {
        SendSimple(s, 411);
        break;
      }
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
      close = close || rsp.close;
      std::string out = "HTTP/1.1 " + std::to_string(rsp.status) + " " + HttpReason(rsp.status) + "\r\n";
      for (const auto& h : rsp.headers) out += h.first + ": " + h.second + "\r\n";
      out += "Content-Length: " + std::to_string(rsp.body.size()) + "\r\n";
      if (close) out += "Connection: close\r\n";
      out += "\r\n";
      if (req.method != "HEAD" && rsp.body.size() < 256 * 1024) {
        out += rsp.body;
        if (!s.WriteAll(out.data(), out.size())) break;
      } else {
        if (!s.WriteAll(out.data(), out.size())) break;
        if (req.method != "HEAD" && !s.WriteAll(rsp.body.data(), rsp.body.size())) break;
      }
      if (close) break;
      if (rsp.body.capacity() > state.spare.capacity() && rsp.body.capacity() <= kMaxSpare) state.spare.swap(rsp.body);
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
