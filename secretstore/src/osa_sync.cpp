// Mutexes, the test-and-set flag, semaphores, the reader/writer lock and
// thin thread calls.
#include <errno.h>
#include <sched.h>
#include <signal.h>
#include <time.h>

#include <new>

#include "secretstore/osa.h"

// Counting semaphore: count is read and changed only under mutex, and each post signals cond once.
struct OSA_SemaphoreBody {
  pthread_mutex_t mutex;
  pthread_cond_t cond;  // waits on the monotonic clock
  int32_t count;
};

extern "C" int32_t OSA_mutex_init(OSA_MUTEX* m) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  // Error-checking type: locking twice from the owner or unlocking from another thread returns an
  // error code instead of hanging.
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
  int rc = pthread_mutex_init(m, &attr);
  pthread_mutexattr_destroy(&attr);
  return rc;
}

// These return the pthread result directly: 0, or an error number.
extern "C" int32_t OSA_mutex_lock(OSA_MUTEX* m) { return pthread_mutex_lock(m); }
extern "C" int32_t OSA_mutex_trylock(OSA_MUTEX* m) { return pthread_mutex_trylock(m); }
extern "C" int32_t OSA_mutex_unlock(OSA_MUTEX* m) { return pthread_mutex_unlock(m); }
extern "C" int32_t OSA_mutex_destroy(OSA_MUTEX* m) { return pthread_mutex_destroy(m); }

extern "C" int32_t OSA_test_and_set(volatile int32_t* flag, const int32_t* value,
                                    int32_t ignored) {
  // Atomically stores *value and returns the previous word; with the flag 0 and *value 1, the
  // first caller gets 0 and every later one 1 until the flag changes.
  return __atomic_exchange_n(flag, *value, __ATOMIC_ACQ_REL);
}

extern "C" int32_t OSA_clear_set(volatile int32_t* flag) {
  __atomic_store_n(flag, 1, __ATOMIC_RELEASE);
  return 0;
}

extern "C" int32_t OSA_YieldExecution(int32_t n) {
  // Only 2 yields the processor; any other value returns at once.
  if (n == 2) sched_yield();
  return 0;
}

extern "C" int32_t OSA_AllocSemaphore(int32_t ignored, int32_t a, int32_t b, int32_t initial,
                                      OSA_SEMAPHORE* out) {
  // *out is cleared first so every failure leaves it null; a and b must both be 0.
  if (out) *out = nullptr;
  if (a || b || !out) return -2;
  auto* s = new (std::nothrow) OSA_SemaphoreBody;
  if (!s) return -2;
  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  // The monotonic clock keeps timed waits from moving when the wall clock is set.
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  int rc = pthread_cond_init(&s->cond, &attr);
  pthread_condattr_destroy(&attr);
  if (rc != 0) {
    delete s;
    return -2;
  }
  if (pthread_mutex_init(&s->mutex, nullptr) != 0) {
    // The condition already made is destroyed before the body is freed.
    pthread_cond_destroy(&s->cond);
    delete s;
    return -2;
  }
  s->count = initial;
  *out = s;
  return 0;
}

extern "C" int32_t OSA_FreeSemaphore(OSA_SEMAPHORE* s) {
  if (!s || !*s) return -2;
  pthread_mutex_destroy(&(*s)->mutex);
  pthread_cond_destroy(&(*s)->cond);
  (*s)->count = 0;
  delete *s;
  *s = nullptr;
  return 0;
}

extern "C" int32_t OSA_PostSemaphore(OSA_SEMAPHORE s) {
  if (!s) return -2;
  pthread_mutex_lock(&s->mutex);
  // Increment and signal both happen under the mutex, so a waiter between its test and its wait
  // cannot miss the post.
  ++s->count;
  int rc = pthread_cond_signal(&s->cond);
  pthread_mutex_unlock(&s->mutex);
  return rc;
}

namespace {
void UnlockOnCancel(void* mutex) {
  // Cleanup handler: a thread cancelled inside a condition wait holds the mutex again, and this
  // releases it.
  pthread_mutex_unlock(static_cast<pthread_mutex_t*>(mutex));
}
}  // namespace

extern "C" int32_t OSA_WaitOnSemaphore(OSA_SEMAPHORE s, int32_t milliseconds) {
  if (!s) return -2;
  timespec deadline{};
  if (milliseconds != -1) {
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    // -1 waits without limit; other negative values count as 0, so only a permit already there is
    // taken. For 1500 ms the deadline gains 1 s and 500000000 ns, with a carry into seconds when
    // the nanoseconds reach 1000000000.
    int64_t ms = milliseconds < 0 ? 0 : milliseconds;
    deadline.tv_sec += static_cast<time_t>(ms / 1000);
    deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
      deadline.tv_sec += 1;
      deadline.tv_nsec -= 1000000000L;
    }
  }
  int rc = 0;
  pthread_mutex_lock(&s->mutex);
  pthread_cleanup_push(UnlockOnCancel, &s->mutex);
  // The loop absorbs spurious wakeups and stops on a non-zero result such as ETIMEDOUT.
  while (s->count <= 0 && rc == 0) {
    rc = milliseconds == -1 ? pthread_cond_wait(&s->cond, &s->mutex)
                            : pthread_cond_timedwait(&s->cond, &s->mutex, &deadline);
  }
  // A post that lands together with the deadline still counts.
  if (s->count > 0) {
    --s->count;
    rc = 0;
  }
  // Popping with 1 runs the handler, so the mutex is unlocked on the normal path as well.
  pthread_cleanup_pop(1);
  // 0 when a permit was taken, otherwise the pthread error, for example ETIMEDOUT.
  return rc;
}

extern "C" int32_t OSA_WaitForeverOnSemaphore(OSA_SEMAPHORE s) {
  return OSA_WaitOnSemaphore(s, -1);
}

extern "C" int32_t OSA_QuerySemaphore(OSA_SEMAPHORE s, int32_t* count) {
  if (!s || !count) return -2;
  int rc = pthread_mutex_lock(&s->mutex);
  if (rc != 0) return rc;
  *count = s->count;
  return pthread_mutex_unlock(&s->mutex);
}

namespace {
// The exclusive part is a semaphore with one permit, so that the last reader
// may release it whoever took it.
void TakeExclusive(OSA_RWLOCK* l) {
  pthread_mutex_lock(&l->exclusiveMutex);
  while (l->exclusiveHeld) pthread_cond_wait(&l->exclusiveCond, &l->exclusiveMutex);
  // Set under exclusiveMutex, so only one holder at a time, reader group or writer.
  l->exclusiveHeld = 1;
  pthread_mutex_unlock(&l->exclusiveMutex);
}

void ReleaseExclusive(OSA_RWLOCK* l) {
  pthread_mutex_lock(&l->exclusiveMutex);
  l->exclusiveHeld = 0;
  // Wakes one waiter, which may be a writer or the first of the next readers.
  pthread_cond_signal(&l->exclusiveCond);
  pthread_mutex_unlock(&l->exclusiveMutex);
}
}  // namespace

extern "C" int32_t OSA_rw_init(OSA_RWLOCK* l) {
  if (!l) return -2;
  pthread_mutex_init(&l->exclusiveMutex, nullptr);
  pthread_cond_init(&l->exclusiveCond, nullptr);
  pthread_mutex_init(&l->guard, nullptr);
  l->exclusiveHeld = 0;
  l->readers = 0;
  l->writerHeld = 0;
  return 0;
}

extern "C" int32_t OSA_rw_destroy(OSA_RWLOCK* l) {
  if (!l) return -2;
  pthread_mutex_destroy(&l->exclusiveMutex);
  pthread_cond_destroy(&l->exclusiveCond);
  pthread_mutex_destroy(&l->guard);
  l->exclusiveHeld = 0;
  l->readers = 0;
  l->writerHeld = 0;
  return 0;
}

extern "C" int32_t OSA_rw_rdlock(OSA_RWLOCK* l) {
  pthread_mutex_lock(&l->guard);
  // The first reader takes the exclusive part while holding guard, so later readers wait on guard
  // until it is in and then share it; a writer waits until the reader count drops to 0.
  if (++l->readers == 1) TakeExclusive(l);
  pthread_mutex_unlock(&l->guard);
  return 0;
}

extern "C" int32_t OSA_rw_wrlock(OSA_RWLOCK* l) {
  TakeExclusive(l);
  // Set only after the exclusive part is held, so that unlock can tell a writer's release from a
  // reader's.
  __atomic_store_n(&l->writerHeld, 1, __ATOMIC_RELEASE);
  return 0;
}

extern "C" int32_t OSA_rw_unlock(OSA_RWLOCK* l) {
  if (__atomic_load_n(&l->writerHeld, __ATOMIC_ACQUIRE)) {
    __atomic_store_n(&l->writerHeld, 0, __ATOMIC_RELEASE);
    ReleaseExclusive(l);
    return 0;
  }
  pthread_mutex_lock(&l->guard);
  // An unlock with no readers counted changes nothing; the last reader out releases the exclusive
  // part.
  if (l->readers > 0 && --l->readers == 0) ReleaseExclusive(l);
  pthread_mutex_unlock(&l->guard);
  return 0;
}

extern "C" int32_t OSA_rw_wr2rdlock(OSA_RWLOCK* l) {
  // The write lock is fully released before the read lock is taken, so another writer may get in
  // between.
  OSA_rw_unlock(l);
  return OSA_rw_rdlock(l);
}

extern "C" int32_t OSA_pthread_create(pthread_t* thread, const pthread_attr_t* attr,
                                      void* (*start)(void*), void* arg) {
  // Thin wrappers that return the pthread results unchanged.
  return pthread_create(thread, attr, start, arg);
}
extern "C" int32_t OSA_pthread_join(pthread_t thread, void** result) {
  return pthread_join(thread, result);
}
extern "C" void OSA_pthread_exit(void* result) { pthread_exit(result); }
extern "C" pthread_t OSA_pthread_self(void) { return pthread_self(); }
extern "C" int32_t OSA_pthread_equal(pthread_t a, pthread_t b) { return pthread_equal(a, b); }
extern "C" int32_t OSA_pthread_kill(pthread_t thread, int32_t signal) {
  return pthread_kill(thread, signal);
}
