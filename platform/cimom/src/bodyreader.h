// Reading a request's body from its connection: whole, or in chunks. Every
// byte a body holds in memory is counted against the shared budget first
// (CBodyBudget), the room a chunked body grows into included, and beside
// the body only a small read-ahead is kept; a body refused half-way gives
// its memory and its share back when the caller drops it.
#pragma once

#include <chrono>
#include <string>

#include "bodybudget.h"
#include "httpstream.h"

// How long a body may take: its deadline, and after a grace a minimum rate,
// so that a body that trickles in ends long before its deadline.
struct XBodyPace {
  typedef CHttpStream::Clock Clock;
  Clock::time_point start, deadline;
  Clock::duration grace{0};
  size_t rate = 0;  // bytes per second; 0: none
  size_t got = 0;   // bytes read so far
  // When the next bytes are due.
  Clock::time_point Next() const;
};

// The longest line of a chunk's size (with its extensions) and of the
// trailer taken.
const size_t kMaxChunkLine = 1024;
const size_t kMaxTrailer = 64 * 1024;

// Reads until `buf` holds `want` bytes: 0, 408 when the deadline passed or
// the body fell behind its rate, -1 when the stream ended or failed.
int FillBuffer(CHttpStream& s, std::string& buf, size_t want, XBodyPace& pace);

// A body of `length` bytes, whose share the caller took, into `body` (part
// of it may be in `buf` already); what follows it stays in `buf`. 0, or as
// FillBuffer.
int ReadBody(CHttpStream& s, std::string& buf, size_t length, XBodyPace& pace, std::string& body);

// A chunked body of at most `limit` bytes into `body`, trailers dropped;
// the body's room is taken from `share` before it grows. 0, 400 (malformed),
// 413 (beyond `limit`), 503 (no share), or as FillBuffer.
int ReadChunkedBody(CHttpStream& s, std::string& buf, size_t limit, XBodyPace& pace, CBodyShare& share,
                    std::string& body);
