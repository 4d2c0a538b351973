// The global key and the choice of per-request keys.
#include <pthread.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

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
  // 0 is IPC_PRIVATE, which would make a new object on every look-up.
  if (key == 0 || key == g_xIpcKey) return false;
  if (semget(key, 0, 0) != -1 || errno != ENOENT) return false;
  return shmget(key, 0, 0) == -1 && errno == ENOENT;
}

}  // namespace

extern "C" {
int32_t g_xIpcKey = GlobalKey();
}

uint32_t ZUBIPC_UniqueKey(int32_t* key) {
  if (!key) return ERR_INVALID_PARAMETER;
  *key = 0;
  const uint32_t tid = static_cast<uint32_t>(gettid());
  if (pthread_mutex_lock(&g_hKeyMutex) != 0) return ERR_LOCK;
  uint32_t result = ERR_SYSTEM_RESOURCE;
  for (int attempt = 0; attempt < 5; ++attempt) {
    struct timeval now;
    if (gettimeofday(&now, nullptr) != 0) {
      result = ZUBLIB_TranslateStdError(errno, "Util(804.r862):");
      break;
    }
    // Bits 16-31: the thread, 6-15: seconds, 0-5: microseconds.
    const uint32_t bits = (tid << 16) | ((static_cast<uint32_t>(now.tv_sec) << 6) & 0xFFFF) |
                          (static_cast<uint32_t>(now.tv_usec) & 63);
    const int32_t candidate = static_cast<int32_t>(bits);
    if (KeyIsFree(candidate)) {
      *key = candidate;
      result = ERR_SUCCESS;
      break;
    }
    usleep(250 * 1000);
  }
  pthread_mutex_unlock(&g_hKeyMutex);
  if (result != ERR_SUCCESS)
    ZUBLIB_Log(LOG_CRIT, "Util(842.r862): Problem getting unique IPC key.");
  return result;
}
