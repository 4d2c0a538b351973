// Registration's waits for the tests that join a node: 20 ms instead of
// their seconds, and what a test that joined leaves behind undone.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "core/enginesleep.h"
#include "core/shutdownflag.h"
#include "zubeng/registration.h"

namespace shortwaits {

// Every wait takes 20 ms; `each` (when given) sees the wait's seconds first.
inline void Shorten(std::function<void(unsigned seconds)> each = nullptr) {
  ZubEng::SetSleepFunction([each](unsigned seconds) {
    if (each) each(seconds);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return seconds;
  });
}

// Leaves the cluster services and puts the real waits and the shutdown flag back.
inline void Restore() {
  ZUBLIB_MasterDeinit();
  ZubEng::SetSleepFunction(nullptr);
  ZubEng::ClearShutdownRequest();
}

}  // namespace shortwaits
