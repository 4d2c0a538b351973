// Semaphore sets: creation, removal, the P and V operations with their
// time-outs, and the global semaphores of the two channels.
#include <pthread.h>
#include <sys/ipc.h>
#include <sys/sem.h>

#include <cerrno>
#include <ctime>

#include "zub/zubproc.h"
#include "transport_internal.h"
#include "zub/zuberror.h"
#include "zub/zubipctransport.h"
#include "zub/zublog.h"

namespace {

// Set per thread by SetCancelAtWaits; only threads with it set have cancellation switched on
// around their waits.
thread_local bool t_bCancelAtWaits = false;

// This is semctl's optional fourth argument, a union the caller must declare itself.
union SemArg {
  int val;
  struct semid_ds* buf;
  unsigned short* array;
};

// Threads marked by SetCancelAtWaits can be cancelled only here.
ZUBIPC_CANCEL_FRAME void CancellationPoint() {
  // For a marked thread, cancellation is enabled just for the test and disabled again afterwards;
  // an unmarked thread is tested in whatever state it already has.
  int old = 0;
  if (t_bCancelAtWaits) pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, &old);
  pthread_testcancel();
  if (t_bCancelAtWaits) pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &old);
}

// A semop that passes a cancellation point when it fails.
ZUBIPC_CANCEL_FRAME int TimedSemop(int id, struct sembuf* ops, size_t count, const struct timespec* limit) {
  int rc = semtimedop(id, ops, count, limit);
  // errno is saved because the cancellation calls may change it, and callers read it after a
  // failure.
  int err = errno;
  if (rc == -1) CancellationPoint();
  errno = err;
  return rc;
}

}  // namespace

void zubipc::SetCancelAtWaits(bool on) { t_bCancelAtWaits = on; }

uint32_t zubipc::CreateSet(int32_t key, int count, unsigned short value, int* id,
                           bool quietIfTaken) {
  *id = -1;
  // 64 is the size of the values array below, so larger counts are refused.
  const int kMaxCount = 64;
  if (count < 1 || count > kMaxCount) return ERR_INVALID_PARAMETER;
  int set = semget(key, count, zubipc::kCreateFlags);
  if (set == -1) {
    int err = errno;
    if (err == EEXIST && quietIfTaken) return ERR_ALREADY_EXISTS;
    ZUBLIB_Log(LOG_ERR, "Util(864.r862): Error creating semaphore set : key=0x%x", key);
    return ZUBLIB_TranslateStdError(err, "Util(865.r862):");
  }
  *id = set;  // the caller's to remove, also when the values cannot be set
  unsigned short values[kMaxCount];
  for (int i = 0; i < count; ++i) values[i] = value;
  SemArg arg;
  arg.array = values;
  // SETALL sets every semaphore of the set to value in one call.
  if (semctl(set, 0, SETALL, arg) == -1) {
    int err = errno;
    ZUBLIB_Log(LOG_ERR, "Util(870.r862): Error setting values for semaphore set : key=0x%x", key);
    return ZUBLIB_TranslateStdError(err, "Util(871.r862):");
  }
  return ERR_SUCCESS;
}

// Passes ds as the semctl argument, for commands such as IPC_STAT and IPC_SET that take a
// semid_ds.
int zubipc::SetControl(int id, int command, struct semid_ds* ds) {
  SemArg arg;
  arg.buf = ds;
  return semctl(id, 0, command, arg);
}

uint32_t ZUBIPC_CreateSemaphoreSet(int32_t key, int count, unsigned short value) {
  int id;
  return zubipc::CreateSet(key, count, value, &id);
}

// Size 0 and no flags only look up an existing set.
bool ZUBIPC_IsSemaphoreSetCreated(int32_t key) { return semget(key, 0, 0) != -1; }

uint32_t zubipc::DeleteSetId(int id, int32_t key) {
  if (semctl(id, 0, IPC_RMID) == -1) {
    int err = errno;
    ZUBLIB_Log(LOG_ERR, "Util(913.r862): Error deleting semaphore set : key=0x%x", key);
    return ZUBLIB_TranslateStdError(err, "Util(914.r862):");
  }
  return ERR_SUCCESS;
}

uint32_t ZUBIPC_DeleteSemaphoreSet(int32_t key) {
  int id = semget(key, 0, 0);
  if (id == -1) {
    int err = errno;
    ZUBLIB_Log(LOG_ERR, "Util(907.r862): Error getting semaphore set id : key=0x%x", key);
    return ZUBLIB_TranslateStdError(err, "Util(908.r862):");
  }
  return zubipc::DeleteSetId(id, key);
}

ZUBIPC_CANCEL_FRAME uint32_t zubipc::SemWait(int32_t key, uint16_t sem, long timeout,
                                                short flags) {
  // A consumer asked to stop ends here at the latest; the stop removes the
  // global set, which ends the wait itself.
  if (t_bCancelAtWaits) CancellationPoint();
  // The id is looked up again on every call; SemWaitId is the form that takes a known id.
  int id = semget(key, 0, 0);
  if (id == -1) {
    int err = errno;
    if (t_bCancelAtWaits) CancellationPoint();
    ZUBLIB_Log(LOG_ERR, "Util(937.r862): Error getting semaphore set id : key=0x%x", key);
    return ZUBLIB_TranslateStdError(err, "Util(938.r862):");
  }
  return SemWaitId(id, key, sem, timeout, flags);
}

ZUBIPC_CANCEL_FRAME uint32_t zubipc::SemWaitId(int id, int32_t key, uint16_t sem, long timeout,
                                                  short flags) {
  // Lowers semaphore sem by 1, blocking while it is 0; flags may add SEM_UNDO.
  struct sembuf op = {sem, -1, flags};
  // semtimedop's limit is relative to each call. A timeout of 3 waits up to 3 seconds, while 0
  // waits in 5-second slices that repeat.
  const struct timespec limit = {timeout == 0 ? 5 : timeout, 0};
  for (;;) {
    if (TimedSemop(id, &op, 1, &limit) == 0) return ERR_SUCCESS;
    int err = errno;
    if (err == EAGAIN && timeout == 0) continue;  // "for ever", in cancellable slices
    // A signal restarts the wait with the full limit, so the total wait can be longer than
    // timeout.
    if (err == EINTR) continue;
    ZUBLIB_Log(LOG_ERR, "Util(951.r862): Error testing semaphore : key=0x%x, sem=%d", key, sem);
    // The time-out is logged like any other error before it is reported.
    if (err == EAGAIN) return ERR_TIMEOUT;
    return ZUBLIB_TranslateStdError(err, "Util(957.r862):");
  }
}

// A negative timeout is refused; 0 means waiting with no limit.
ZUBIPC_CANCEL_FRAME uint32_t ZUBIPC_Proberen(int32_t key, uint16_t sem, long timeout) {
  if (timeout < 0) return ERR_INVALID_PARAMETER;
  return zubipc::SemWait(key, sem, timeout, 0);
}
// Without a semaphore number, semaphore 1 is used.
uint32_t ZUBIPC_Proberen(int32_t key, long timeout) { return ZUBIPC_Proberen(key, 1, timeout); }
uint32_t ZUBIPC_Proberen(int32_t key) { return ZUBIPC_Proberen(key, 1, 0L); }

namespace {
uint32_t SemopId(int id, int32_t key, struct sembuf* ops, size_t count, uint16_t sem) {
  int rc;
  // The operation is retried after signals, with no time limit.
  do rc = semop(id, ops, count);
  while (rc == -1 && errno == EINTR);
  if (rc == -1) {
    int err = errno;
    ZUBLIB_Log(LOG_ERR, "Util(1008.r862): Error raising semaphore : key=0x%x, sem=%d", key, sem);
    return ZUBLIB_TranslateStdError(err, "Util(1009.r862):");
  }
  return ERR_SUCCESS;
}

uint32_t Semop(int32_t key, struct sembuf* ops, size_t count, uint16_t sem) {
  int id = semget(key, 0, 0);
  if (id == -1) {
    int err = errno;
    ZUBLIB_Log(LOG_ERR, "Util(1002.r862): Error getting semaphore set id : key=0x%x", key);
    return ZUBLIB_TranslateStdError(err, "Util(1003.r862):");
  }
  return SemopId(id, key, ops, count, sem);
}
}  // namespace

uint32_t ZUBIPC_Verhogen(int32_t key, uint16_t sem) {
  struct sembuf op = {sem, 1, 0};
  return Semop(key, &op, 1, sem);
}
// Without a semaphore number this raises semaphore 0, unlike ZUBIPC_Proberen, which lowers
// semaphore 1.
uint32_t ZUBIPC_Verhogen(int32_t key) { return ZUBIPC_Verhogen(key, 0); }

uint32_t zubipc::RaiseId(int id, int32_t key, uint16_t sem) {
  struct sembuf op = {sem, 1, 0};
  return SemopId(id, key, &op, 1, sem);
}

namespace {
bool ValidChannel(int channel) { return channel >= 0 && channel < ZUBIPC_CHANNELS; }
}  // namespace

ZUBIPC_CANCEL_FRAME uint32_t ZUBIPC_RequestWait(int channel) {
  if (!ValidChannel(channel)) return ERR_INVALID_PARAMETER;
  // When this process holds the global set's id, it waits on that id directly and skips the key
  // lookup. The cancellation point that SemWait would pass first is passed here too.
  const int own = zubipc::OwnGlobalSet();
  if (own == -1) return ZUBIPC_Proberen(g_xIpcKey, zubipc::PostedSem(channel), 0L);
  if (t_bCancelAtWaits) CancellationPoint();
  return zubipc::SemWaitId(own, g_xIpcKey, zubipc::PostedSem(channel), 0, 0);
}

uint32_t ZUBIPC_RequestRaise(int channel) {
  if (!ValidChannel(channel)) return ERR_INVALID_PARAMETER;
  return ZUBIPC_Verhogen(g_xIpcKey, zubipc::PostedSem(channel));
}

uint32_t zubipc::TakeSlot(int channel, long timeout, int* setId) {
  *setId = -1;
  // timeout follows SemWaitId: 0 waits in repeated slices, and any other value is in seconds.
  if (!ValidChannel(channel) || timeout < 0) return ERR_INVALID_PARAMETER;
  // When ZUBLIB_CheckRunning gives -1, this forgets the slots and gives ERR_LOCK.
  if (ZUBLIB_CheckRunning() == -1) {
    zubipc::ForgetSlots();  // the daemon's segment goes with it
    return ERR_LOCK;
  }
  int id = semget(g_xIpcKey, 0, 0);
  if (id == -1 && errno == ENOENT) {
    // The daemon runs but its server has not started: it is starting.
    ZUBLIB_Log(LOG_ERR, "Util(939.r862): The daemon is starting and not ready for requests yet : key=0x%x",
               g_xIpcKey);
    return ERR_LOCK;
  }
  if (id == -1) {
    int err = errno;
    ZUBLIB_Log(LOG_ERR, "Util(937.r862): Error getting semaphore set id : key=0x%x", g_xIpcKey);
    return ZUBLIB_TranslateStdError(err, "Util(938.r862):");
  }
  // With SEM_UNDO the kernel gives the slot back should this process die
  // before it has posted; PostAndKeepSlot drops the undo entry again.
  uint32_t e = SemWaitId(id, g_xIpcKey, FreeSem(channel), timeout, SEM_UNDO);
  // setId is set only when the slot was taken, for PostAndKeepSlot or ReleaseOwnSlot to use.
  if (e == ERR_SUCCESS) *setId = id;
  return e;
}

uint32_t ZUBIPC_LockWait(int channel, long timeout) {
  int id;
  return zubipc::TakeSlot(channel, timeout, &id);
}

uint32_t ZUBIPC_LockRaise(int channel) {
  if (!ValidChannel(channel)) return ERR_INVALID_PARAMETER;
  // Uses this process's own global set id when it has one, as ZUBIPC_RequestWait does.
  const int own = zubipc::OwnGlobalSet();
  if (own == -1) return ZUBIPC_Verhogen(g_xIpcKey, zubipc::FreeSem(channel));
  return zubipc::RaiseId(own, g_xIpcKey, zubipc::FreeSem(channel));
}

// Posting leaves the free semaphore where TakeSlot left it. The slot therefore stays taken after
// the post until FreeSem is raised again, for instance by ZUBIPC_LockRaise.
uint32_t zubipc::PostAndKeepSlot(int channel, int setId) {
  // +1 and -1 on the free semaphore cancel out in value; the first carries
  // SEM_UNDO and so cancels the lock's undo entry. All three apply at once.
  struct sembuf ops[3] = {{PostedSem(channel), 1, 0},
                          {FreeSem(channel), 1, SEM_UNDO},
                          {FreeSem(channel), -1, 0}};
  return SemopId(setId, g_xIpcKey, ops, 3, PostedSem(channel));
}

// Raising with SEM_UNDO gives the slot back and cancels TakeSlot's undo entry, so the kernel adds
// nothing more when the process exits.
uint32_t zubipc::ReleaseOwnSlot(int channel, int setId) {
  struct sembuf op = {FreeSem(channel), 1, SEM_UNDO};
  return SemopId(setId, g_xIpcKey, &op, 1, FreeSem(channel));
}

// Semaphore 0 of the per-request key carries the response; timeout follows ZUBIPC_Proberen.
uint32_t ZUBIPC_ResponseWait(int32_t key, long timeout) { return ZUBIPC_Proberen(key, 0, timeout); }
uint32_t ZUBIPC_ResponseRaise(int32_t key) { return ZUBIPC_Verhogen(key, 0); }
