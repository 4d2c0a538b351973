#include "clientobjects.h"

#include <signal.h>

#include <cerrno>

#include "transport_internal.h"
#include "zub/zubipctransport.h"
#include "zub/zublog.h"

namespace {

union SemArg {
  int val;
  struct semid_ds* buf;
  struct seminfo* info;
};

}  // namespace

bool zubipc::IsClientSet(const struct semid_ds& set) {
  return set.sem_nsems == 1 && (set.sem_perm.mode & 0777) == kObjectMode &&
         set.sem_perm.uid == set.sem_perm.cuid && set.sem_perm.gid == set.sem_perm.cgid;
}

bool zubipc::IsClientSegment(const struct shmid_ds& segment, const struct ipc_perm& set) {
  return (segment.shm_perm.mode & 0777) == kObjectMode && segment.shm_perm.uid == set.uid &&
         segment.shm_perm.gid == set.gid && segment.shm_nattch == 0;
}

bool zubipc::ProcessEnded(pid_t pid) { return pid > 0 && kill(pid, 0) == -1 && errno == ESRCH; }

bool zubipc::RemoveSetOfKey(int id, int32_t key) {
  if (id == -1) return false;
  struct semid_ds ds;
  SemArg arg;
  arg.buf = &ds;
  return semctl(id, 0, IPC_STAT, arg) == 0 && ds.sem_perm.__key == key &&
         semctl(id, 0, IPC_RMID) == 0;
}

bool zubipc::RemoveSegmentOfKey(int id, int32_t key) {
  if (id == -1) return false;
  struct shmid_ds ds;
  return shmctl(id, IPC_STAT, &ds) == 0 && ds.shm_perm.__key == key && ds.shm_nattch == 0 &&
         shmctl(id, IPC_RMID, nullptr) == 0;
}

namespace {

// The pair under the key of the set with this id, if both are a client's
// and every process that made or last used them has ended.
bool IsEndedClientsPair(int setId, const struct semid_ds& set, int* segmentId) {
  const key_t key = set.sem_perm.__key;
  if (key == IPC_PRIVATE || key == g_xIpcKey || !zubipc::IsClientSet(set)) return false;
  // The last process that changed the semaphore: the client that made it,
  // the daemon that answered, or the client that took the answer.
  // (0: nobody yet, the client was killed before it set the value.)
  const int lastUser = semctl(setId, 0, GETPID);
  if (lastUser != 0 && !zubipc::ProcessEnded(lastUser)) return false;
  *segmentId = shmget(key, 0, 0);
  struct shmid_ds segment;
  if (*segmentId == -1 || shmctl(*segmentId, IPC_STAT, &segment) != 0) return false;
  return zubipc::IsClientSegment(segment, set.sem_perm) &&
         zubipc::ProcessEnded(segment.shm_cpid) &&
         (segment.shm_lpid == 0 || zubipc::ProcessEnded(segment.shm_lpid));
}

// A client's segment with no set under its key, made and last attached by
// processes that have ended: a client killed between making its segment
// and its set, or between removing its set and its segment.
bool IsEndedClientsLoneSegment(const struct shmid_ds& segment) {
  const key_t key = segment.shm_perm.__key;
  if (key == IPC_PRIVATE || key == g_xIpcKey) return false;
  if ((segment.shm_perm.mode & 0777) != zubipc::kObjectMode || segment.shm_nattch != 0) return false;
  if (semget(key, 0, 0) != -1 || errno != ENOENT) return false;
  return zubipc::ProcessEnded(segment.shm_cpid) &&
         (segment.shm_lpid == 0 || zubipc::ProcessEnded(segment.shm_lpid));
}

}  // namespace

void zubipc::RemoveEndedClientsObjects() {
  struct seminfo info;
  SemArg arg;
  arg.info = &info;
  const int last = semctl(0, 0, SEM_INFO, arg);
  for (int index = 0; index <= last; ++index) {
    struct semid_ds set;
    arg.buf = &set;
    const int setId = semctl(index, 0, SEM_STAT, arg);
    int segmentId = -1;
    if (setId == -1) continue;
    const int32_t key = set.sem_perm.__key;
    if (!IsEndedClientsPair(setId, set, &segmentId)) continue;
    if (RemoveSegmentOfKey(segmentId, key) && RemoveSetOfKey(setId, key))
      ZUBLIB_Log(LOG_INFO, "Server(142.r862): Removed IPC objects of an ended client : key=0x%x",
                 key);
  }
  struct shm_info shmInfo;
  const int lastSegment = shmctl(0, SHM_INFO, reinterpret_cast<struct shmid_ds*>(&shmInfo));
  for (int index = 0; index <= lastSegment; ++index) {
    struct shmid_ds segment;
    const int segmentId = shmctl(index, SHM_STAT, &segment);
    if (segmentId == -1 || !IsEndedClientsLoneSegment(segment)) continue;
    const int32_t key = segment.shm_perm.__key;
    if (RemoveSegmentOfKey(segmentId, key))
      ZUBLIB_Log(LOG_INFO, "Server(142.r862): Removed IPC objects of an ended client : key=0x%x", key);
  }
}
