/*
 * Carries one connection's bytes, plain or through OpenSSL, over a non-blocking socket with a
 * deadline on each call. Read and WriteAll try the transfer first and only poll, through Wait,
 * when the socket or TLS says it would block; Retry turns OpenSSL's want-read and want-write
 * answers into that wait. A passed deadline sets the timed-out flag, so the caller can tell a slow
 * peer from a failed one.
 */
#include "httpstream.h"

#include <errno.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>

#include <climits>

CHttpStream::~CHttpStream() {
  // Only an owned TLS object is shut down and freed; the socket itself is never closed here.
  if (m_ssl && m_owns) {
    // Best effort: the socket does not block, a close_notify that does not
    // fit is dropped.
    SSL_shutdown(m_ssl);
    // Clears the errors the shutdown may have queued, so this thread's next TLS call does not read
    // them as its own.
    ERR_clear_error();
    SSL_free(m_ssl);
  }
}

bool CHttpStream::Wait(short events, Deadline d) {
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(d - Clock::now()).count();
    if (left <= 0) {
      m_timedOut = true;
      return false;
    }
    pollfd p{m_fd, events, 0};
    // The wait is rounded down to whole milliseconds, so one is added so that poll does not wake
    // just before the deadline; far deadlines are clamped to what poll takes.
    int r = poll(&p, 1, left > INT_MAX ? INT_MAX : static_cast<int>(left) + 1);
    if (r > 0) return true;  // ready, or an error the next call reports
    if (r < 0 && errno != EINTR) return false;
  }
}

bool CHttpStream::Retry(int result, Deadline d, bool* ended) {
  int err = SSL_get_error(m_ssl, result);
  ERR_clear_error();
  if (err == SSL_ERROR_WANT_READ) return Wait(POLLIN, d);
  if (err == SSL_ERROR_WANT_WRITE) return Wait(POLLOUT, d);
  // A close_notify from the peer is a clean end, which Read reports as 0 rather than as a failure.
  if (ended) *ended = err == SSL_ERROR_ZERO_RETURN;
  return false;
}

bool CHttpStream::Handshake(Deadline d) {
  if (!m_ssl) return true;
  for (;;) {
    int r = SSL_accept(m_ssl);
    if (r == 1) return true;
    if (!Retry(r, d)) return false;
  }
}

ssize_t CHttpStream::Read(char* buf, size_t n, Deadline d) {
  if (n == 0) return 0;
  for (;;) {
    if (m_ssl) {
      int r = SSL_read(m_ssl, buf, static_cast<int>(n > INT_MAX ? INT_MAX : n));
      if (r > 0) return r;
      bool ended = false;
      if (!Retry(r, d, &ended)) return ended ? 0 : -1;
    } else {
      ssize_t r = recv(m_fd, buf, n, 0);
      if (r >= 0) return r;
      if (errno == EINTR) continue;
      if ((errno != EAGAIN && errno != EWOULDBLOCK) || !Wait(POLLIN, d)) return -1;
    }
  }
}

bool CHttpStream::WriteAll(const char* p, size_t n, Deadline d) {
  while (n) {
    // Pieces stay at 1 GiB at most so their length fits the int that SSL_write takes.
    size_t chunk = n > (1u << 30) ? (1u << 30) : n;
    ssize_t w;
    if (m_ssl) {
      // A write that has to wait is repeated with the same arguments.
      int r = SSL_write(m_ssl, p, static_cast<int>(chunk));
      if (r <= 0) {
        if (!Retry(r, d)) return false;
        continue;
      }
      w = r;
    } else {
      w = send(m_fd, p, chunk, MSG_NOSIGNAL);
      if (w < 0) {
        if (errno == EINTR) continue;
        if ((errno != EAGAIN && errno != EWOULDBLOCK) || !Wait(POLLOUT, d)) return false;
        continue;
      }
      // A send that moved nothing counts as failure, so the loop cannot spin.
      if (w == 0) return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}
