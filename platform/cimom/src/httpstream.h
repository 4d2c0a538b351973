// One connection's byte stream, plain or TLS, over a non-blocking socket.
// Every call takes a deadline: waiting ends there however the peer doles
// its bytes out, so a slow client cannot stretch a request.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <chrono>

typedef struct ssl_st SSL;

class CHttpStream {
 public:
  typedef std::chrono::steady_clock Clock;
  typedef Clock::time_point Deadline;

  // Takes the TLS object over when `owns` (nullptr: plain); the socket
  // stays the caller's.
  CHttpStream(int fd, SSL* ssl, bool owns = true) : m_fd(fd), m_ssl(ssl), m_owns(owns) {}
  ~CHttpStream();
  CHttpStream(const CHttpStream&) = delete;
  CHttpStream& operator=(const CHttpStream&) = delete;

  // Whether bytes arrived (or the peer closed) before the deadline.
  bool Readable(Deadline d) { return Wait(POLLIN, d); }
  // The server side of the TLS handshake; true at once for a plain stream.
  bool Handshake(Deadline d);
  // >0 bytes read, 0 at the end of the stream, <0 on failure or when the
  // deadline passed (TimedOut() then tells).
  ssize_t Read(char* buf, size_t n, Deadline d);
  bool WriteAll(const char* p, size_t n, Deadline d);
  bool TimedOut() const { return m_timedOut; }

 private:
  // Waits until the socket is ready for `events`; false once the deadline
  // passed.
  bool Wait(short events, Deadline d);
  // After a TLS call that did not complete: waits as OpenSSL asks; false
  // when the call failed for good or the deadline passed.
  bool Retry(int result, Deadline d, bool* ended = nullptr);

  int m_fd;
  SSL* m_ssl;
  bool m_owns;
  bool m_timedOut = false;
};
