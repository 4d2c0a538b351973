#include "clientobjects.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "requestproof.h"
#include "transport_internal.h"
#include "zub/zubipctransport.h"
#include "zub/zublog.h"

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
  return SetControl(id, IPC_STAT, &ds) == 0 && ds.sem_perm.__key == key &&
         semctl(id, 0, IPC_RMID) == 0;
}

bool zubipc::RemoveSegmentOfKey(int id, int32_t key) {
  if (id == -1) return false;
  struct shmid_ds ds;
  return shmctl(id, IPC_STAT, &ds) == 0 && ds.shm_perm.__key == key && ds.shm_nattch == 0 &&
         shmctl(id, IPC_RMID, nullptr) == 0;
}

namespace {

// The set of a request whose segment carries the proof: the one the proof
// names, or, when the client was killed before it could name it, a client's
// set made after the segment by its maker's user that nobody but the maker
// has used (0: killed before it set the value).
int RequestsSet(int32_t key, const XZUBIPCPROOF& proof, const struct shmid_ds& segment) {
  const int id = proof.nSetId != -1 ? proof.nSetId : semget(key, 0, 0);
  if (id == -1) return -1;
  struct semid_ds set;
  if (zubipc::SetControl(id, IPC_STAT, &set) != 0 || set.sem_perm.__key != key ||
      !zubipc::IsClientSet(set))
    return -1;
  if (proof.nSetId != -1) return id;
  const int lastUser = semctl(id, 0, GETPID);
  return (lastUser == 0 || lastUser == segment.shm_cpid) &&
                 set.sem_perm.cuid == segment.shm_perm.cuid && set.sem_ctime >= segment.shm_ctime
             ? id
             : -1;
}

// A segment of the range of request keys whose client has ended, with the
// set to remove along with it (-1 for none). Only such segments are looked
// into: everything under another key, of another mode, attached, or made
// by a process that runs (this daemon aside) is passed over on what the
// kernel says of it alone. Then the proof decides, or, with no data written
// yet, the maker's window of keys.
bool IsEndedClientsSegment(int id, const struct shmid_ds& segment, int* setId) {
  *setId = -1;
  const key_t key = segment.shm_perm.__key;
  if (!zubipc::IsRequestKey(key)) return false;
  if ((segment.shm_perm.mode & 0777) != zubipc::kObjectMode || segment.shm_nattch != 0 ||
      segment.shm_segsz < zubipc::kProofSize)
    return false;
  // The client made its request segment; a daemon, this one or an earlier
  // one, the response segment.
  const pid_t maker = segment.shm_cpid;
  if (maker != getpid() && !zubipc::ProcessEnded(maker)) return false;
  XZUBIPCPROOF proof;
  bool bare = false;
  if (!zubipc::ReadProof(id, segment.shm_segsz, &proof, &bare)) return false;
  if (zubipc::IsProofOf(proof, key, segment.shm_segsz)) {
    if (!zubipc::ProcessEnded(proof.nClient)) return false;
    *setId = RequestsSet(key, proof, segment);
    return true;
  }
  // Killed between making its segment and finishing its proof: no data
  // written, no set yet.
  return bare && maker != getpid() && zubipc::IsMakersKey(key, maker) &&
         semget(key, 0, 0) == -1 && errno == ENOENT;
}

}  // namespace

void zubipc::RemoveEndedClientsObjects() {
  struct shm_info shmInfo;
  const int lastSegment = shmctl(0, SHM_INFO, reinterpret_cast<struct shmid_ds*>(&shmInfo));
  for (int index = 0; index <= lastSegment; ++index) {
    struct shmid_ds segment;
    const int segmentId = shmctl(index, SHM_STAT, &segment);
    int setId = -1;
    if (segmentId == -1 || !IsEndedClientsSegment(segmentId, segment, &setId)) continue;
    // The set first: while the segment holds the key, no new request can
    // take it.
    const int32_t key = segment.shm_perm.__key;
    const bool removedSet = RemoveSetOfKey(setId, key);
    if (RemoveSegmentOfKey(segmentId, key) || removedSet)
      ZUBLIB_Log(LOG_INFO, "Server(142.r862): Removed IPC objects of an ended client : key=0x%x", key);
  }
}
