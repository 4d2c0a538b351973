// The memory that request bodies being read may take at once, shared by all
// connections: a body takes its share before it is read and gives it back
// when its request is done, so that many large bodies at a time cannot grow
// the server without bound.
#pragma once

#include <cstddef>
#include <mutex>

class CBodyBudget {
 public:
  explicit CBodyBudget(size_t limit = 0) : m_limit(limit) {}
  void SetLimit(size_t limit) { m_limit = limit; }
  size_t Limit() const { return m_limit; }
  // False when `n` more bytes do not fit now.
  bool Take(size_t n);
  void Give(size_t n);
  size_t Used() const;

 private:
  size_t m_limit;
  mutable std::mutex m_mutex;
  size_t m_used = 0;
};

// One request's share, given back with its scope.
class CBodyShare {
 public:
  explicit CBodyShare(CBodyBudget& budget) : m_budget(budget) {}
  ~CBodyShare() { m_budget.Give(m_taken); }
  CBodyShare(const CBodyShare&) = delete;
  CBodyShare& operator=(const CBodyShare&) = delete;
  bool Add(size_t n) {
    if (!m_budget.Take(n)) return false;
    m_taken += n;
    return true;
  }
  size_t Taken() const { return m_taken; }

 private:
  CBodyBudget& m_budget;
  size_t m_taken = 0;
};
