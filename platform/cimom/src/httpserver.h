// A small multi-threaded HTTP/1.1 server for CIM-XML: HTTPS (OpenSSL) and
// plain HTTP listeners, one thread per connection, kept-alive connections
// with an idle time-out, bounded request sizes.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;

struct XHTTPREQUEST {
  std::string method, target, version;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool tls = false;
  // Header value by name (ignoring case), nullptr when absent.
  const std::string* header(const char* name) const;
};

struct XHTTPRESPONSE {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool close = false;  // close the connection after this response
};

// What a handler may keep per connection: the credentials it checked, and
// the buffer of the last answer, so that the next answer is written into
// memory that is already there.
struct XCONNSTATE {
  std::string authHeader;  // Authorization value that was accepted
  std::string user;
  std::string spare;
  ~XCONNSTATE();
};

class CHttpServer {
 public:
  typedef std::function<void(const XHTTPREQUEST&, XHTTPRESPONSE&, XCONNSTATE&)> Handler;
  struct Options {
    std::string address;
    int httpsPort = -1, httpPort = -1;
    std::string certificate, privateKey;
    int maxConnections = 64;
    int idleTimeout = 30;
    size_t requestLimit = 16u << 20;
  };

  CHttpServer();
  ~CHttpServer();
  // Binds the listeners and loads the TLS material; false with a message.
  bool Open(const Options& opts, Handler handler, std::string& error);
  int HttpsPort() const { return m_httpsPort; }
  int HttpPort() const { return m_httpPort; }
  // Accepts and serves until Stop(); then ends every connection and joins
  // its thread before returning.
  void Run();
  // Safe from any thread and from a signal handler.
  void Stop();

 private:
  struct Conn;
  void Serve(Conn* c);
  void Reap(bool all);
  int Listen(int port, int& bound, std::string& error);

  Options m_opts;
  Handler m_handler;
  SSL_CTX* m_ssl = nullptr;
  int m_httpsFd = -1, m_httpFd = -1;
  int m_httpsPort = -1, m_httpPort = -1;
  int m_wake[2] = {-1, -1};
  std::atomic<bool> m_stop{false};
  std::mutex m_mutex;
  std::list<std::unique_ptr<Conn>> m_conns;
};

// Status line text of the codes the server uses.
const char* HttpReason(int status);
