// A small multi-threaded HTTP/1.1 server for CIM-XML: HTTPS (OpenSSL) and
// plain HTTP listeners, one thread per connection, kept-alive connections.
//
// Slow or idle clients cannot hold it: the TLS handshake must end within its
// deadline, a request's head within another (on a new connection counted
// from the accept) and its body within a third, however the bytes trickle
// in; a body must also keep up a minimum rate after a short grace. A body
// larger than a few KiB is read only after the handler's admission check
// (credentials) passed, and only while the bodies being read at once fit
// their memory budget (else 503; a body larger than the budget: 413).
//
// At the connection limit a new connection closes the oldest one that has
// sent nothing yet (each gets a moment to speak and log in first: a flood
// cannot close a new caller's connection before its first bytes arrive;
// without an older victim the newcomer is let in up to twice the limit),
// failing that the oldest one waiting for or reading a
// request from a caller who has not logged in (failing that, the oldest idle
// one), so callers who have logged in keep being served, and new TLS
// handshakes go on, while others flood the port. One source address holds
// at most a set number of connections that have not logged in (a new one
// beyond closes its oldest such one); one principal holds at most a set
// number of connections (beyond, its oldest idle one closes, or the new
// request gets 503). Logged-in connections are not capped by address: a
// cluster's nodes, its monitors and a NAT share one.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bodybudget.h"
#include "cimxml/gzip.h"

typedef struct ssl_ctx_st SSL_CTX;

struct XHTTPREQUEST {
  std::string method, target, version;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool tls = false;
  // Header value by name (ignoring case), nullptr when absent.
  const std::string* header(const char* name) const;
};

// Where an answer's body goes while it is produced: each piece is sent as
// one chunk (the head goes before the first).
class CBodySink {
 public:
  virtual ~CBodySink() {}
  // False once the client is gone or too slow; the producer may stop then.
  virtual bool Write(const char* p, size_t n) = 0;
  // Whether a piece has been sent: the status cannot change any more.
  virtual bool Started() const = 0;
  // A trailer field sent after the last chunk, to a client that takes
  // trailers; any other client sees the body end without its last chunk.
  virtual void Trailer(const std::string& name, const std::string& value) = 0;
};

struct XHTTPRESPONSE {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool close = false;  // close the connection after this response
  // When set (and the client speaks HTTP/1.1), the body is made by this
  // call while it is sent, with chunked transfer encoding.
  std::function<void(CBodySink&)> produce;
};

// What a handler may keep per connection: the credentials it checked, and
// the buffer of the last answer, so that the next answer is written into
// memory that is already there.
struct XCONNSTATE {
  std::string authHeader;  // Authorization value that was accepted
  std::string user;
  std::string spare;
  // The compressor of the connection's streamed answers: set up once, and
  // taken down only with the connection, never between an answer's last
  // piece and its end.
  std::unique_ptr<CimXml::GzipWriter> gzip;
  ~XCONNSTATE();
};

class CHttpServer {
 public:
  typedef std::function<void(const XHTTPREQUEST&, XHTTPRESPONSE&, XCONNSTATE&)> Handler;
  // Called with the head of a request before a large body is read; false
  // with the answer in the response, after which the connection closes.
  // It marks the connection as logged in by filling XCONNSTATE::authHeader.
  typedef std::function<bool(const XHTTPREQUEST&, XHTTPRESPONSE&, XCONNSTATE&)> Admission;
  struct Options {
    std::string address;
    int httpsPort = -1, httpPort = -1;
    std::string certificate, privateKey;
    int maxConnections = 256;
    int idleTimeout = 30;    // seconds between requests on a kept-alive connection
    int headerTimeout = 10;  // seconds for a request's head
    int bodyTimeout = 60;    // seconds for a request's body, and for writing its answer
    size_t requestLimit = 16u << 20;
    int maxConnectionsPerUser = 64;      // connections one principal holds
    int maxConnectionsPerAddress = 128;  // connections one address holds before logging in
    int handshakeTimeout = 5;            // seconds for the TLS handshake, from the accept
    size_t minBodyRate = 1024;           // bytes per second a body keeps up after the grace
    int bodyRateGrace = 5;               // seconds
    size_t bodyMemoryLimit = 32u << 20;  // bodies read at once beyond a few KiB each
  };

  CHttpServer();
  ~CHttpServer();
  // Binds the listeners and loads the TLS material; false with a message.
  bool Open(const Options& opts, Handler handler, Admission admission, std::string& error);
  int HttpsPort() const { return m_httpsPort; }
  int HttpPort() const { return m_httpPort; }
  // Accepts and serves until Stop(); then ends every connection and joins
  // its thread before returning.
  void Run();
  // Safe from any thread and from a signal handler.
  void Stop();

 private:
  struct Conn;
  void Admit(int fd, bool tls, const std::string& address);
  // Closes the connection that a new one should replace; false when every
  // connection is busy or its caller logged in and is mid-request. With an
  // address: only one from there that has not logged in. Under m_mutex.
  bool EvictOne(const std::string* address = nullptr);
  // The admission check; a throw is a refusal with 500.
  bool CheckAdmission(const XHTTPREQUEST& req, XHTTPRESPONSE& refusal, XCONNSTATE& state);
  // Counts the connection for the principal its caller logged in as (when it
  // did), closing that principal's oldest idle connection at the cap; false
  // when the principal's connections are all busy.
  bool Claim(Conn* c, const XCONNSTATE& state);
  // Gives freed memory back to the system once no large body is in flight.
  void TrimMemory();
  void Serve(Conn* c);
  // One request and its answer; false when the connection ends.
  bool ServeOne(Conn* c, class CHttpStream& s, XCONNSTATE& state, std::string& buf, bool first);
  void Reap(bool all);
  int Listen(int port, int& bound, std::string& error);

  Options m_opts;
  Handler m_handler;
  Admission m_admission;
  SSL_CTX* m_ssl = nullptr;
  int m_httpsFd = -1, m_httpFd = -1;
  int m_httpsPort = -1, m_httpPort = -1;
  int m_wake[2] = {-1, -1};
  std::atomic<bool> m_stop{false};
  std::mutex m_mutex;
  std::list<std::unique_ptr<Conn>> m_conns;
  // Connections closed or refused at the limit since the last log line.
  unsigned long m_evicted = 0, m_refused = 0;
  CBodyBudget m_bodies;
  std::atomic<bool> m_trimWanted{false};
  std::chrono::steady_clock::time_point m_limitLogged;
};

// Status line text of the codes the server uses.
const char* HttpReason(int status);
