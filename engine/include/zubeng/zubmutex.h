// A plain, non-recursive pthread mutex owned by an object.
#pragma once

#include <pthread.h>

class CZubMutex {
 public:
  CZubMutex() {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // A normal mutex does no ownership or relock check: a second Lock from the thread that already
    // holds it deadlocks.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_NORMAL);
    pthread_mutex_init(&m_hMutex, &attr);
    pthread_mutexattr_destroy(&attr);
  }
  ~CZubMutex() { pthread_mutex_destroy(&m_hMutex); }
  CZubMutex(const CZubMutex&) = delete;
  CZubMutex& operator=(const CZubMutex&) = delete;

  // Both return the pthread code, 0 on success; the caller must check it.
  int Lock() { return pthread_mutex_lock(&m_hMutex); }
  int Unlock() { return pthread_mutex_unlock(&m_hMutex); }
  pthread_mutex_t* Handle() { return &m_hMutex; }

 private:
  pthread_mutex_t m_hMutex;
};
