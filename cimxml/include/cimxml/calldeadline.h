// A deadline for the CIM calls of one thread: while a CallDeadline lives,
// every call the thread makes (waiting for the handle, connecting, sending,
// receiving, a second try with credentials) ends by it with a
// SocketTimeoutException, however slowly the server keeps talking. The
// handle's own time-outs limit only silence. Scopes nest; the inner one
// holds until it ends.
#pragma once

#include <chrono>

namespace CimXml {

class CallDeadline {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  explicit CallDeadline(TimePoint deadline);
  ~CallDeadline();
  CallDeadline(const CallDeadline&) = delete;
  CallDeadline& operator=(const CallDeadline&) = delete;

  // The calling thread's deadline; false when it has none.
  static bool Current(TimePoint* deadline);

 private:
  bool m_hadPrevious;
  TimePoint m_previous;
};

}  // namespace CimXml
