#include "bodyreader.h"

#include <cctype>
#include <cstdlib>

#include "cimomlog.h"

namespace {

typedef CHttpStream::Clock Clock;

// Bytes asked of the stream at once (a TLS record's payload).
const size_t kReadChunk = 16 * 1024;

// A read that got nothing: -1 when the stream ended or failed, 408 when
// the body was too late.
int Failed(const CHttpStream& s, const XBodyPace& pace) {
  if (!s.TimedOut()) return -1;
  CimomLog(CIMOMLOG_DEBUG, "request body %s after %zu bytes",
           Clock::now() >= pace.deadline ? "timed out" : "too slow: cut off", pace.got);
  return 408;
}

// Makes room in `body` for `more` bytes, doubling (up to `limit`) so that
// many small chunks cost no copy each; the share covers the whole room
// before it is allocated. False when the share cannot grow.
bool Room(std::string& body, size_t more, size_t limit, CBodyShare& share) {
  size_t need = body.size() + more;
  if (need <= body.capacity()) return true;
  size_t room = std::min(limit, std::max(need, 2 * body.capacity()));
  if (room > share.Taken() && !share.Add(room - share.Taken())) return false;
  body.reserve(room);
  return true;
}

// Moves `n` bytes of the stream into `body`: first what `buf` holds, then
// straight from the stream; bytes read beyond go to `buf`.
int Move(CHttpStream& s, std::string& buf, size_t n, XBodyPace& pace, std::string& body) {
  size_t here = std::min(n, buf.size());
  body.append(buf, 0, here);
  buf.erase(0, here);
  n -= here;
  char tmp[kReadChunk];
  while (n) {
    // No more than the chunk and its line end: the rest is the next line.
    ssize_t got = s.Read(tmp, std::min(sizeof tmp, n + 2), pace.Next());
    if (got <= 0) return Failed(s, pace);
    pace.got += static_cast<size_t>(got);
    size_t take = std::min(n, static_cast<size_t>(got));
    body.append(tmp, take);
    buf.append(tmp + take, static_cast<size_t>(got) - take);
    n -= take;
  }
  return 0;
}

}  // namespace

XBodyPace::Clock::time_point XBodyPace::Next() const {
  if (!rate) return deadline;
  auto due = start + grace +
             std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(static_cast<double>(got) / rate));
  return std::min(due, deadline);
}

int FillBuffer(CHttpStream& s, std::string& buf, size_t want, XBodyPace& pace) {
  char tmp[kReadChunk];
  while (buf.size() < want) {
    ssize_t n = s.Read(tmp, sizeof tmp, pace.Next());
    if (n <= 0) return Failed(s, pace);
    buf.append(tmp, static_cast<size_t>(n));
    pace.got += static_cast<size_t>(n);
  }
  return 0;
}

int ReadBody(CHttpStream& s, std::string& buf, size_t length, XBodyPace& pace, std::string& body) {
  // Room for the body at once: no doubling on the way, no second copy.
  if (buf.capacity() < length) buf.reserve(length);
  if (int r = FillBuffer(s, buf, length, pace)) return r;
  if (buf.size() == length) {
    body.swap(buf);
  } else {
    body = buf.substr(0, length);
    buf.erase(0, length);
  }
  return 0;
}

int ReadChunkedBody(CHttpStream& s, std::string& buf, size_t limit, XBodyPace& pace, CBodyShare& share,
                    std::string& body) {
  for (;;) {
    size_t le;
    while ((le = buf.find("\r\n")) == std::string::npos) {
      if (buf.size() > kMaxChunkLine) return 400;
      if (int r = FillBuffer(s, buf, buf.size() + 1, pace)) return r;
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
        else if (buf.size() > kMaxTrailer) return 400;
        else if (int r = FillBuffer(s, buf, buf.size() + 1, pace)) return r;
      }
      buf.erase(0, 2);
      return 0;
    }
    if (!Room(body, sz, limit, share)) return 503;
    if (int r = Move(s, buf, sz, pace, body)) return r;
    if (int r = FillBuffer(s, buf, 2, pace)) return r;
    if (buf.compare(0, 2, "\r\n") != 0) return 400;
    buf.erase(0, 2);
  }
}
