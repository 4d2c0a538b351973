// Core: the engine's start-up and shutdown, signals, status-code texts and identifiers.
// The start-up waits' sleep, real unless a test put its own in place.
#include "core/enginesleep.h"

#include <unistd.h>

namespace {
ZubEng::SleepFunction& Replacement() {
  static ZubEng::SleepFunction replacement;
  return replacement;
}
}  // namespace

unsigned ZubEng::SleepSeconds(unsigned seconds) {
  if (Replacement()) return Replacement()(seconds);
  // sleep() returns early on a signal, with the seconds left.
  unsigned left = sleep(seconds);
  return left <= seconds ? seconds - left : 0;
}

void ZubEng::SetSleepFunction(SleepFunction sleep) { Replacement() = std::move(sleep); }
