// Status engine: the node's cache of cluster, resource and peer records, and how it is kept current.
// What the status engine's units share: the lock of the cache, name
// comparison, fixed-size name fields and the debug lines.
#pragma once

#include <pthread.h>
#include <string.h>

#include <string>

#include "dsml/dsmlentry.h"
#include "zub/zublog.h"
#include "zub/zubnames.h"
#include "zub/zubrecords.h"
#include "zub/zubtrace.h"
#include "zubeng/status.h"

// Holds the status engine's mutex for one scope, so that every way out of an
// operation unlocks it.
class CStatusLock {
 public:
  explicit CStatusLock(CZubStatus& status)
      : m_pMutex(&status.m_hMutex), m_bLocked(pthread_mutex_lock(m_pMutex) == 0) {}
  ~CStatusLock() { Unlock(); }
  CStatusLock(const CStatusLock&) = delete;
  CStatusLock& operator=(const CStatusLock&) = delete;

  explicit operator bool() const { return m_bLocked; }
  void Unlock() {
    if (m_bLocked) pthread_mutex_unlock(m_pMutex);
    m_bLocked = false;
  }

 private:
  pthread_mutex_t* m_pMutex;
  bool m_bLocked;
};

namespace ZubStatus {

// Names of clusters, peers and resources compare without regard to case.
using zub::SameName;

// Copies a name into a fixed field, cut to the field's size.
template <size_t N>
void SetName(char (&field)[N], const char* text) {
  size_t n = text ? strnlen(text, N - 1) : 0;
  memcpy(field, text ? text : "", n);
  field[n] = '\0';
}

// The first value of an attribute as an unsigned decimal number; 0 when it
// has none or it is not a number.
uint32_t Number(const CDsmlAttribute& attribute);
// A number in decimal, as the directory stores it.
std::string Decimal(uint32_t value);

// "cn=<name escaped>,<cluster DN>", cut to the field.
void ResourceDN(char (&field)[ZUB_DN_SIZE], const char* name);

// Whether an attribute's values include `value` without regard to case.
bool HasValue(const CDsmlAttribute& attribute, const char* value);

// This cluster's name, a copy.
std::string ClusterName();

// Unlinks and releases the elements of a list for which `remove` holds;
// returns the new head. Links are reached by member access only: the
// pointer fields of packed records may sit at 4-aligned addresses.
template <class T, class Remove, class Release>
T* RemoveIf(T* head, Remove remove, Release release) {
  T* prev = nullptr;
  for (T* element = head; element;) {
    T* next = element->pNext;
    if (!remove(element)) {
      prev = element;
    } else {
      if (prev)
        prev->pNext = next;
      else
        head = next;
      element->pNext = nullptr;
      release(element);
    }
    element = next;
  }
  return head;
}

}  // namespace ZubStatus

// A debug line, formatted only when debug lines are on.
#define ZUB_STATUS_DEBUG(...)                             \
  do {                                                    \
    if (g_nLogLevel > 0) ZUBLIB_Log(LOG_DEBUG, __VA_ARGS__); \
  } while (0)
