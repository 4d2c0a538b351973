// A test clock for the engine's waits (CStatusClock): whole seconds that
// pass only when a wait sleeps, each sleep taking `realMs` of real time.
#pragma once

#include <sys/time.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "zubeng/status.h"

class CTestClock : public CStatusClock {
 public:
  explicit CTestClock(int realMs) : m_realMs(realMs) {}
  void SleepOneSecond() override {
    if (m_realMs) std::this_thread::sleep_for(std::chrono::milliseconds(m_realMs));
    ++m_seconds;
  }
  void Now(struct timeval* now) override {
    now->tv_sec = 1000000 + m_seconds.load();
    now->tv_usec = 0;
  }
  long Seconds() const { return m_seconds.load(); }

 private:
  int m_realMs;
  std::atomic<long> m_seconds{0};
};
