// A directory string that one thread sets and clears while others read it.
//
// Readers get a copy taken under the lock; the copy shares the characters by
// reference count, so it stays valid however long the reader keeps it, even
// after the string has been replaced or cleared.
#pragma once

#include <pthread.h>

#include "dsml/dsmlstring.h"

class CGuardedDsmlString {
 public:
  CGuardedDsmlString() = default;
  CGuardedDsmlString(const CGuardedDsmlString&) = delete;
  CGuardedDsmlString& operator=(const CGuardedDsmlString&) = delete;

  // A copy of the current value.
  CDsmlString Get() const {
    pthread_mutex_lock(&m_hMutex);
    CDsmlString copy(m_strValue);
    pthread_mutex_unlock(&m_hMutex);
    return copy;
  }
  operator CDsmlString() const { return Get(); }  // NOLINT: reads like the plain string

  // Replaces the value (the text is copied before the lock is taken).
  void Set(const CDsmlString& value) {
    CDsmlString old;
    pthread_mutex_lock(&m_hMutex);
    old = m_strValue;
    m_strValue = value;
    pthread_mutex_unlock(&m_hMutex);
  }
  void Clear() { Set(CDsmlString()); }
  bool IsEmpty() const { return Get().IsEmpty(); }

 private:
  mutable pthread_mutex_t m_hMutex = PTHREAD_MUTEX_INITIALIZER;
  CDsmlString m_strValue;
};
