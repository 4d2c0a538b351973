// The global key and the choice of per-request keys.
#include <pthread.h>
#include <sys/ipc.h>
#include <sys/random.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <ctime>

#include "transport_internal.h"
#include "zub/zuberror.h"
#include "zub/zubipctransport.h"
#include "zub/zublog.h"
#include "zub/zubroot.h"

namespace {

int32_t GlobalKey() {
  char path[PATH_MAX];
  if (!ZUBLIB_RootPath(ZUBIPC_DAEMON_PATH, path, sizeof path)) return -1;
  return ftok(path, 1);
}

pthread_mutex_t g_hKeyMutex = PTHREAD_MUTEX_INITIALIZER;

bool KeyIsFree(int32_t key) {
  if (semget(key, 0, 0) != -1 || errno != ENOENT) return false;
  return shmget(key, 0, 0) == -1 && errno == ENOENT;
}

// The usual key: bits 16-31 the thread, 6-15 the seconds, 0-5 the
// microseconds. It names the thread that made a request, but anybody can
// foresee it.
uint32_t ClockKey(uint32_t tid, int32_t* key) {
  struct timeval now;
  if (gettimeofday(&now, nullptr) != 0) return ZUBLIB_TranslateStdError(errno, "Util(804.r862):");
  *key = static_cast<int32_t>((tid << 16) | ((static_cast<uint32_t>(now.tv_sec) << 6) & 0xFFFF) |
                              (static_cast<uint32_t>(now.tv_usec) & 63));
  return ERR_SUCCESS;
}

// A key that nobody can foresee, for when the usual one is taken: whoever
// takes keys ahead of a client cannot take these. Without the kernel's
// random bytes, the clock's nanoseconds and the thread, mixed.
int32_t RandomKey(uint32_t tid) {
  uint32_t bits;
  if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof bits))
    return static_cast<int32_t>(bits);
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  uint64_t z = (static_cast<uint64_t>(now.tv_sec) << 30) ^ static_cast<uint64_t>(now.tv_nsec) ^
               (static_cast<uint64_t>(tid) << 40);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return static_cast<int32_t>(z ^ (z >> 31));
}

// The range of request keys: bits 12-31 fixed, bits 0-11 free.
const uint32_t kFreeBits = 0xFFF;
// The window of one process: this many keys from its base.
const uint32_t kWindow = 128;
const int kWindowTries = 8;
const int kRangeTries = 8;

uint32_t Mix(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return x;
}

uint32_t RangeBits() { return (Mix(static_cast<uint32_t>(g_xIpcKey)) | 0x80000000u) & ~kFreeBits; }

uint32_t WindowBase(pid_t pid) {
  return Mix(static_cast<uint32_t>(pid) ^ Mix(static_cast<uint32_t>(g_xIpcKey) + 1)) & kFreeBits;
}

// The next key of this process's window, for each request made anywhere in
// the process, so that its threads seldom try the same one.
std::atomic<uint32_t> g_nWindowNext{0};

bool Reserved(int32_t key) { return key == IPC_PRIVATE || key == -1 || key == g_xIpcKey; }

}  // namespace

extern "C" {
int32_t g_xIpcKey = GlobalKey();
}

bool zubipc::IsRequestKey(int32_t key) {
  return (static_cast<uint32_t>(key) & ~kFreeBits) == RangeBits() && !Reserved(key);
}

bool zubipc::IsMakersKey(int32_t key, pid_t maker) {
  return IsRequestKey(key) &&
         ((static_cast<uint32_t>(key) - WindowBase(maker)) & kFreeBits) < kWindow;
}

uint32_t zubipc::RequestKey(int attempt, int32_t* key) {
  const uint32_t tid = static_cast<uint32_t>(gettid());
  uint32_t low;
  if (attempt < kWindowTries)
    low = WindowBase(getpid()) + g_nWindowNext.fetch_add(1, std::memory_order_relaxed) % kWindow;
  else if (attempt < kWindowTries + kRangeTries)
    low = static_cast<uint32_t>(RandomKey(tid));
  else
    low = 0;
  *key = attempt < kWindowTries + kRangeTries
             ? static_cast<int32_t>(RangeBits() | (low & kFreeBits))
             : RandomKey(tid);
  // Only the range's last key can be -1; its neighbour serves instead.
  while (Reserved(*key)) *key = static_cast<int32_t>(static_cast<uint32_t>(*key) ^ 1u);
  return ERR_SUCCESS;
}

uint32_t zubipc::CandidateKey(int attempt, int32_t* key) {
  const uint32_t tid = static_cast<uint32_t>(gettid());
  if (attempt == 0) {
    const uint32_t e = ClockKey(tid, key);
    if (e != ERR_SUCCESS) return e;
  } else {
    *key = RandomKey(tid);
  }
  // IPC_PRIVATE would make a new object every time; the global key is the daemon's.
  while (*key == IPC_PRIVATE || *key == g_xIpcKey) *key = RandomKey(tid);
  return ERR_SUCCESS;
}

uint32_t ZUBIPC_UniqueKey(int32_t* key) {
  if (!key) return ERR_INVALID_PARAMETER;
  *key = 0;
  if (pthread_mutex_lock(&g_hKeyMutex) != 0) return ERR_LOCK;
  uint32_t result = ERR_SYSTEM_RESOURCE;
  for (int attempt = 0; attempt < zubipc::kKeyTries; ++attempt) {
    int32_t candidate = 0;
    const uint32_t e = zubipc::CandidateKey(attempt, &candidate);
    if (e != ERR_SUCCESS) {
      result = e;
      break;
    }
    if (KeyIsFree(candidate)) {
      *key = candidate;
      result = ERR_SUCCESS;
      break;
    }
  }
  pthread_mutex_unlock(&g_hKeyMutex);
  if (result != ERR_SUCCESS)
    ZUBLIB_Log(LOG_CRIT, "Util(842.r862): Problem getting unique IPC key.");
  return result;
}
