// Work items and helpers for the work queue's tests.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "settings/enginesettings.h"
#include "zubeng/work.h"
#include "zubeng/workqueue.h"
#include "zubtest/zubtest.h"

namespace worktest {

constexpr auto kWait = std::chrono::seconds(10);

// What happened to the items of one test, by item id.
class Recorder {
 public:
  void Started(int id) { Note([&] { started_.push_back(id); }); }
  void Ran(int id) { Note([&] { ran_.push_back(id); }); }
  void Destroyed(int id, bool discarded) { Note([&] { destroyed_[id].push_back(discarded); }); }

  std::vector<int> Started() { std::lock_guard<std::mutex> l(m_); return started_; }
  std::vector<int> Ran() { std::lock_guard<std::mutex> l(m_); return ran_; }
  std::map<int, std::vector<bool>> Destroyed() { std::lock_guard<std::mutex> l(m_); return destroyed_; }

  // Waits until `n` items have started (or run, or been destroyed).
  bool WaitStarted(size_t n) { return WaitFor([&] { return started_.size() >= n; }); }
  bool WaitRan(size_t n) { return WaitFor([&] { return ran_.size() >= n; }); }
  bool WaitDestroyed(size_t n) { return WaitFor([&] { return destroyed_.size() >= n; }); }
  bool WaitStartedId(int id) {
    return WaitFor([&] { return std::find(started_.begin(), started_.end(), id) != started_.end(); });
  }

 private:
  template <typename F> void Note(F f) {
    { std::lock_guard<std::mutex> l(m_); f(); }
    cv_.notify_all();
  }
  template <typename P> bool WaitFor(P pred) {
    std::unique_lock<std::mutex> l(m_);
    return cv_.wait_for(l, kWait, pred);
  }
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<int> started_, ran_;
  std::map<int, std::vector<bool>> destroyed_;
};

// Holds the items that wait on it until it opens. It outlives its waiters:
// a woken waiter still reads the gate, so the destructor waits for it.
class Gate {
 public:
  ~Gate() {
    std::unique_lock<std::mutex> l(m_);
    open_ = true;
    cv_.notify_all();
    cv_.wait(l, [&] { return waiting_ == 0; });
  }
  void Open() {
    { std::lock_guard<std::mutex> l(m_); open_ = true; }
    cv_.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> l(m_);
    ++waiting_;
    cv_.wait(l, [&] { return open_; });
    if (--waiting_ == 0) cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
  int waiting_ = 0;
};

class TestWork : public CWork {
 public:
  TestWork(uint32_t nPriority, int id, Recorder* recorder, Gate* gate = nullptr,
           std::function<void()> body = nullptr)
      : CWork(nPriority), id_(id), recorder_(recorder), gate_(gate), body_(std::move(body)) {}
  const char* Name() const override { return "TestWork"; }
  void Dump(void*) const override {}
  uint32_t DoWork() override {
    recorder_->Started(id_);
    if (gate_) gate_->Wait();
    if (body_) body_();
    recorder_->Ran(id_);
    return 0;
  }
  void Destroy(bool discarded) override {
    recorder_->Destroyed(id_, discarded);
    CWork::Destroy(discarded);
  }

 private:
  int id_;
  Recorder* recorder_;
  Gate* gate_;
  std::function<void()> body_;
};

// The queue's counts as its Dump reports them.
struct Stats {
  unsigned threads = 0, normal = 0, priority = 0, active = 0, toRemove = 0;
};

inline Stats ReadStats(const CWorkQueue& queue, zubtest::LogCapture& log) {
  log.Clear();
  queue.Dump(nullptr);
  Stats s;
  for (const auto& line : log.lines()) {
    std::sscanf(line.text.c_str(), "WorkQueue(501.r862): Thread Count: %u, Normal Threads: %u",
                &s.threads, &s.normal);
    std::sscanf(line.text.c_str(),
                "WorkQueue(507.r862): Priority Threads: %u, Active: %u, Set To Remove: %u",
                &s.priority, &s.active, &s.toRemove);
  }
  return s;
}

// Polls until `pred` holds.
template <typename P>
bool WaitUntil(P pred) {
  auto end = std::chrono::steady_clock::now() + kWait;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// Polls the queue's counts (read through Dump, which clears `log`) until
// `pred` holds.
template <typename P>
bool WaitStats(const CWorkQueue& queue, zubtest::LogCapture& log, P pred) {
  auto end = std::chrono::steady_clock::now() + kWait;
  while (std::chrono::steady_clock::now() < end) {
    if (pred(ReadStats(queue, log))) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// Sets the work queue's settings for one test and restores the defaults.
class Settings {
 public:
  Settings(std::initializer_list<std::pair<const char*, const char*>> values) {
    for (const auto& v : values) Set(v.first, v.second);
  }
  ~Settings() {
    for (const auto& k : keys_) ZubEng::SetSetting(k.c_str(), nullptr);
  }
  void Set(const char* key, const char* value) {
    keys_.push_back(key);
    ZubEng::SetSetting(key, value);
  }

 private:
  std::vector<std::string> keys_;
};

}  // namespace worktest
