// Reference counting, a recursive mutex and their scoped helpers.
#pragma once

#include <atomic>
#include <mutex>
#include <utility>

namespace CimXml {

// Base of every object held by IntrusiveReference; the last release deletes it.
class IntrusiveCountableBase {
 public:
  IntrusiveCountableBase() : m_refCount(0) {}
  // A copy is a new object with no holders yet, so its count starts at 0 rather than taking the
  // source's count.
  IntrusiveCountableBase(const IntrusiveCountableBase&) : m_refCount(0) {}
  // Assignment copies nothing of the count; each object keeps the number of references that hold
  // it.
  IntrusiveCountableBase& operator=(const IntrusiveCountableBase&) { return *this; }
  virtual ~IntrusiveCountableBase() {}

  int getRefCount() const { return m_refCount.load(); }
  // Adding needs no ordering, because the caller already holds a reference that keeps the object
  // alive.
  friend void IntrusiveReferenceAddRef(const IntrusiveCountableBase* p) {
    p->m_refCount.fetch_add(1, std::memory_order_relaxed);
  }
  friend void IntrusiveReferenceRelease(const IntrusiveCountableBase* p) {
    // Only the release that drops the count from 1 to 0 deletes. Acquire-release ordering makes
    // that thread see every other holder's writes first, and the virtual destructor deletes the
    // derived type.
    if (p->m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete p;
  }

 private:
  mutable std::atomic<int> m_refCount;
};

template <class T>
class IntrusiveReference {
 public:
  IntrusiveReference() : m_p(nullptr) {}
  // Taking a fresh `new` object (count 0) raises its count to 1, so this reference owns it.
  IntrusiveReference(T* p) : m_p(p) {  // NOLINT: implicit like a pointer
    if (m_p) IntrusiveReferenceAddRef(m_p);
  }
  IntrusiveReference(const IntrusiveReference& o) : m_p(o.m_p) {
    if (m_p) IntrusiveReferenceAddRef(m_p);
  }
  template <class U>
  IntrusiveReference(const IntrusiveReference<U>& o) : m_p(o.getPtr()) {  // NOLINT
    if (m_p) IntrusiveReferenceAddRef(m_p);
  }
  // The move transfers the reference without touching the count, and leaves the source null.
  IntrusiveReference(IntrusiveReference&& o) noexcept : m_p(o.m_p) { o.m_p = nullptr; }
  ~IntrusiveReference() {
    if (m_p) IntrusiveReferenceRelease(m_p);
  }
  // The parameter is taken by value, so the old pointer is released when `o` is destroyed.
  // Self-assignment keeps the count unchanged.
  IntrusiveReference& operator=(IntrusiveReference o) {
    std::swap(m_p, o.m_p);
    return *this;
  }
  T* getPtr() const { return m_p; }
  T* get() const { return m_p; }
  T* operator->() const { return m_p; }
  T& operator*() const { return *m_p; }
  explicit operator bool() const { return m_p != nullptr; }
  bool isNull() const { return m_p == nullptr; }
  void reset() { IntrusiveReference().swap(*this); }
  void swap(IntrusiveReference& o) { std::swap(m_p, o.m_p); }

 private:
  T* m_p;
};

// Compares identity, not content.
template <class T, class U>
bool operator==(const IntrusiveReference<T>& a, const IntrusiveReference<U>& b) {
  return a.getPtr() == b.getPtr();
}
template <class T, class U>
bool operator!=(const IntrusiveReference<T>& a, const IntrusiveReference<U>& b) {
  return a.getPtr() != b.getPtr();
}

// A recursive mutex: one thread may lock it several times.
class Mutex {
 public:
  void acquire() { m_mutex.lock(); }
  void release() { m_mutex.unlock(); }
  bool tryAcquire() { return m_mutex.try_lock(); }
  // For std::lock_guard and friends.
  void lock() { acquire(); }
  void unlock() { release(); }

 private:
  std::recursive_mutex m_mutex;
};

class MutexLock {
 public:
  // Held from construction to destruction; the mutex is recursive, so nesting on one thread does
  // not deadlock.
  explicit MutexLock(Mutex& m) : m_mutex(m) { m_mutex.acquire(); }
  ~MutexLock() { m_mutex.release(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& m_mutex;
};

}  // namespace CimXml
