// A scripted local HTTP peer for tests of CIM clients: it records every
// request and answers each with what the test's function returns.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zubtest/zubsocket.h"

namespace cimxmltest {

// head stops before the blank line that ends the headers. hasHeader is a plain substring search
// over the whole head, the request line included.
struct Request {
  std::string head;  // request line and headers
  std::string body;
  bool hasHeader(const std::string& h) const { return head.find(h) != std::string::npos; }
};

// A one-thread HTTP/1.1 peer on 127.0.0.1 answering with `reply`.
class FakePeer {
 public:
  using Reply = std::function<std::string(const Request&)>;
  // ListenLoopback writes the chosen port into m_port. The thread starts only after m_fd is set,
  // because run polls it at once.
  explicit FakePeer(Reply reply) : m_reply(std::move(reply)) {
    m_fd = zubtest::ListenLoopback(&m_port, 8);
    m_thread = std::thread([this] { run(); });
  }
  // Setting m_stop first lets run and serve leave their 50 ms polls and the no-answer wait. The
  // listening socket is closed only after join, so the thread never polls a closed descriptor.
  ~FakePeer() {
    m_stop = true;
    m_thread.join();
    close(m_fd);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
  // Returns a copy under the lock because the peer thread appends while tests read.
  std::vector<Request> requests() {
    std::lock_guard<std::mutex> l(m_mutex);
    return m_requests;
  }

 private:
  // Connections are served one at a time, and later clients wait in the listen backlog until the
  // current one closes.
  void run() {
    while (!m_stop) {
      pollfd p{m_fd, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      int c = accept(m_fd, nullptr, nullptr);
      if (c < 0) continue;
      serve(c);
      close(c);
    }
  }
  // Serves requests in order on one connection. Bytes read past one request's body stay in buf as
  // the start of the next request.
  void serve(int c) {
    std::string buf;
    char tmp[65536];
    while (!m_stop) {
      size_t end;
      while ((end = buf.find("\r\n\r\n")) == std::string::npos) {
        pollfd p{c, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) {
          if (m_stop) return;
          continue;
        }
        ssize_t n = read(c, tmp, sizeof tmp);
        if (n <= 0) return;
        buf.append(tmp, static_cast<size_t>(n));
      }
      Request r;
      r.head = buf.substr(0, end);
      size_t cl = 0;
      // The search is case-sensitive and expects exactly one space. For example, "Content-Length:
      // 42\r\n" makes stoul read "42" and stop at the carriage return. Without the header the body
      // is empty.
      size_t pos = r.head.find("Content-Length: ");
      if (pos != std::string::npos) cl = std::stoul(r.head.substr(pos + 16));
      buf.erase(0, end + 4);
      // This loop reads without polling, so it blocks until the rest of the body arrives or the
      // client closes.
      while (buf.size() < cl) {
        ssize_t n = read(c, tmp, sizeof tmp);
        if (n <= 0) return;
        buf.append(tmp, static_cast<size_t>(n));
      }
      r.body = buf.substr(0, cl);
      buf.erase(0, cl);
      {
        std::lock_guard<std::mutex> l(m_mutex);
        m_requests.push_back(r);
      }
      // The request is recorded before the reply function runs, so a test sees it even when no
      // answer is sent.
      std::string out = m_reply(r);
      // An empty reply keeps the connection open and unanswered until the peer is destroyed.
      if (out.empty()) {  // never answer
        while (!m_stop) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return;
      }
      if (write(c, out.data(), out.size()) < 0) return;
    }
  }

  Reply m_reply;
  int m_fd;
  int m_port = 0;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
  std::mutex m_mutex;
  std::vector<Request> m_requests;
};

// The reason phrase is always "X". extra is inserted before the blank line, so it must be whole
// header lines, each ending in "\r\n". For example, HttpReply(200, "ab") gives the headers, then
// "Content-Length: 2\r\n\r\nab".
inline std::string HttpReply(int status, const std::string& body, const std::string& extra = std::string()) {
  return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: application/xml\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n" + extra + "\r\n" + body;
}

}  // namespace cimxmltest
