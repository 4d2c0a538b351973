/*
 * Take tests `m_used > m_limit - n`, so the sum never overflows, and Give clamps so `m_used` never
 * wraps below zero.
 */
#include "bodybudget.h"

bool CBodyBudget::Take(size_t n) {
  std::lock_guard<std::mutex> l(m_mutex);
  if (n > m_limit || m_used > m_limit - n) return false;
  m_used += n;
  return true;
}

void CBodyBudget::Give(size_t n) {
  std::lock_guard<std::mutex> l(m_mutex);
  m_used -= n < m_used ? n : m_used;
}

size_t CBodyBudget::Used() const {
  std::lock_guard<std::mutex> l(m_mutex);
  return m_used;
}
