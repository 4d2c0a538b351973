// A small multi-threaded HTTP/1.1 server for CIM-XML: HTTPS (OpenSSL) and
// plain HTTP listeners, kept-alive connections.
//
// A connection costs a thread only while a request it sent in full is
// served: accepting, the TLS handshake, reading a request's head, waiting
// between requests, and writing or draining after a refusal run on one
// event loop (epoll, non-blocking sockets and TLS), so idle or trickling
// connections cost a descriptor and a few KiB each. A complete head goes to
// a pool of request threads (at most a set number; heads of callers who
// logged in on that connection before go first), which read its body and
// answer; the connection then goes back to the loop.
//
// Slow or idle clients cannot hold it: the TLS handshake must end within its
// deadline, a request's head within another (on a new connection counted
// from the accept) and its body within a third, however the bytes trickle
// in; a body must also keep up a minimum rate after a short grace. A body
// larger than a few KiB is read only after the handler's admission check
// (credentials) passed, and only while the bodies being read at once fit
// their memory budget (else 503; a body larger than the budget: 413).
// Heads larger than a few KiB take their buffers from a budget of their
// own while the loop reads them (else 431).
//
// Connections are bounded below the process's descriptor limit, and those
// that have not logged in by less, so that room is kept for callers who
// have. Beyond the limit, connections that have not logged in close, the
// oldest that sent nothing yet first (failing that, the oldest other one
// waiting on the loop); each new one gets a second to speak first, so a
// flood cannot close a caller's connection before its first bytes arrive,
// and meanwhile new ones may pass the limit up to a hard bound (twice it),
// where the oldest closes at once. A caller who logged in is never closed
// or refused to make room for one who has not. One source address holds at
// most a set number of connections that have not logged in (beyond, its
// oldest such ones close as above); one principal holds at most a set
// number of connections (beyond, its oldest idle one closes, or its new
// request gets 503: only that principal is refused). Logged-in connections
// are not capped by address: a cluster's nodes, its monitors and a NAT
// share one.
//
// New credentials wait for their turn at the directory (CLoginThrottle) on
// the loop, no thread held: the request is taken up again at its turn. A
// request with two lengths, or a length and a transfer coding, is refused
// (400): a proxy before the server may have read it the other way.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bodybudget.h"
#include "cimxml/gzip.h"
#include "loginthrottle.h"

typedef struct ssl_ctx_st SSL_CTX;

struct XHTTPREQUEST {
  std::string method, target, version;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool tls = false;
  std::string address;  // the client's, as text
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
  // Set by the admission check when the request's credentials must wait
  // for their turn: the server takes the request up again then, as it came.
  std::chrono::steady_clock::time_point retryAt;
  // How long a refusal waits before it is sent (turned-away logins).
  std::chrono::milliseconds delay{0};
};

// What a handler may keep per connection: the credentials it checked, and
// the buffer of the last answer, so that the next answer is written into
// memory that is already there.
struct XCONNSTATE {
  std::string authHeader;  // Authorization value that was accepted
  std::string user;
  // The turn at the directory that the request's credentials waited for.
  std::chrono::steady_clock::time_point loginTurn;
  std::string spare;
  // The compressor of the connection's streamed answers: set up once, and
  // taken down only with the connection, never between an answer's last
  // piece and its end.
  std::unique_ptr<CimXml::GzipWriter> gzip;
  ~XCONNSTATE();
};

class CHttpServer {
 public:
  typedef std::chrono::steady_clock Clock;
  typedef std::function<void(const XHTTPREQUEST&, XHTTPRESPONSE&, XCONNSTATE&)> Handler;
  // Called with the head of a request before a large body is read; false
  // with the answer in the response, after which the connection closes.
  // It marks the connection as logged in by filling XCONNSTATE::authHeader.
  typedef std::function<bool(const XHTTPREQUEST&, XHTTPRESPONSE&, XCONNSTATE&)> Admission;
  struct Options {
    std::string address;
    int httpsPort = -1, httpPort = -1;
    std::string certificate, privateKey;
    int maxConnections = 4096;  // open connections; bounded below the descriptor limit too
    int maxRequestThreads = 256;  // requests served at once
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
    size_t headMemoryLimit = 32u << 20;  // heads read at once beyond a few KiB each (else 431)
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
  // Whose turns the admission check asks for new credentials.
  CLoginThrottle& Throttle() { return m_throttle; }

 private:
  struct Conn;
  // Loop side (the thread in Run).
  void Accept(int fd, bool tls, const std::string& address);
  // The oldest connection that may close for a new one, or nullptr; with an
  // address, only one from there. Under m_mutex.
  // Only one quiet since `quietBefore`.
  Conn* Victim(const std::string* address, Clock::time_point quietBefore);
  // Closes connections beyond the soft limits. Under m_mutex.
  void Trim(Clock::time_point now);
  // Closes the connection; its memory goes after the loop's round. Drop:
  // under m_mutex.
  void Drop(Conn* c, bool evicted);
  void Close(Conn* c);
  void OnEvent(Conn* c, unsigned events);
  // Reads what is there into the connection's buffer (or drops it, as its
  // state says); false when the connection ended.
  bool Pull(Conn* c, bool* waitWrite);
  // Writes what is pending, then goes on as the connection's `after` says;
  // false when the connection is to close.
  bool Push(Conn* c);
  // Waits for the next request.
  void Idle(Conn* c);
  void Spoke(Conn* c);
  // Hands a complete head to a request thread.
  void Ready(Conn* c);
  void Watch(Conn* c, unsigned events);
  void Sweep(Clock::time_point now);
  void TakeBack();
  void PauseAccept(bool pause);
  // Request threads.
  void Work();
  void Serve(Conn* c);
  void ServeRequest(Conn* c);
  // Hands an answer to the loop, to be written after `delay`; then the
  // connection goes on as `after` says.
  void Defer(Conn* c, std::string bytes, std::chrono::milliseconds delay, int after, size_t drain = 0);
  // The admission check; a throw is a refusal with 500.
  bool CheckAdmission(const XHTTPREQUEST& req, XHTTPRESPONSE& refusal, XCONNSTATE& state);
  // Counts the connection for the principal its caller logged in as (when it
  // did), closing that principal's oldest idle connection at the cap; false
  // when the principal's connections are all busy.
  bool Claim(Conn* c, const XCONNSTATE& state);
  // Answers `status` and closes, the connection's buffer freed at once.
  void Refuse(Conn* c, int status);
  // Puts the request back on the loop until `at`, as it came.
  void Park(Conn* c, Clock::time_point at);
  // Gives freed memory back to the system once no large body is in flight.
  void TrimMemory(Clock::time_point now);
  // How long the loop may wait for events before its next look at times.
  int NextWaitMs(Clock::time_point now, Clock::time_point nextSweep);
  // Takes the connection's buffer, when large, from the heads' budget;
  // false when it does not fit. SyncHead gives back what it no longer
  // holds.
  bool ChargeHead(Conn* c);
  void SyncHead(Conn* c);
  int Listen(int port, int& bound, std::string& error);

  Options m_opts;
  Handler m_handler;
  Admission m_admission;
  SSL_CTX* m_ssl = nullptr;
  int m_httpsFd = -1, m_httpFd = -1;
  int m_httpsPort = -1, m_httpPort = -1;
  int m_wake[2] = {-1, -1};
  int m_epoll = -1;
  std::atomic<bool> m_stop{false};
  bool m_acceptPaused = false;
  // Closed this round of the loop.
  std::vector<std::unique_ptr<Conn>> m_dead;
  // Connections open at most, and of them those not logged in.
  int m_limit = 0, m_guestLimit = 0, m_hardLimit = 0, m_reserve = 0;

  std::mutex m_mutex;  // guards what follows
  std::list<std::unique_ptr<Conn>> m_conns;
  // Connections that sent nothing yet, oldest first.
  std::list<Conn*> m_silent;
  std::map<std::string, int> m_guestsAt;  // not logged in, per address
  int m_guests = 0;
  std::deque<Conn*> m_ready[2];  // complete heads: of logged-in callers, of others
  std::vector<Conn*> m_back;     // handed back by request threads
  std::vector<std::thread> m_threads;
  int m_idleThreads = 0, m_peakThreads = 0;
  std::condition_variable m_work;
  // Figures since the start, logged at the end.
  unsigned long m_accepted = 0, m_evictedTotal = 0, m_refusedTotal = 0;
  // Connections closed or refused at the limit since the last log line.
  unsigned long m_evicted = 0, m_refused = 0;

  CBodyBudget m_bodies;
  // The buffers of heads beyond a few KiB, on the loop: thousands of
  // connections that each send most of the largest head cannot grow the
  // server past its bound.
  CBodyBudget m_heads;
  CLoginThrottle m_throttle;
  std::atomic<bool> m_trimWanted{false};
  Clock::time_point m_trimmed;
  Clock::time_point m_limitLogged;
};

// Status line text of the codes the server uses.
const char* HttpReason(int status);
