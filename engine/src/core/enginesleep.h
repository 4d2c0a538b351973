// Core: the engine's start-up and shutdown, signals, status-code texts and identifiers.
// The sleeps of the start-up waits (registration, directory), replaceable so
// that tests need not wait for real.
#pragma once

#include <functional>

namespace ZubEng {

// Sleeps `seconds` on the calling thread and returns how many whole seconds
// passed (fewer when a signal ended the sleep early).
unsigned SleepSeconds(unsigned seconds);

// Replaces the sleep for this process while no wait runs (tests); an empty
// function restores the real one.
using SleepFunction = std::function<unsigned(unsigned seconds)>;
void SetSleepFunction(SleepFunction sleep);

}  // namespace ZubEng
