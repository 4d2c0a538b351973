// The global objects and the messages that travel through them: request
// messages in the channels' slots and response headers in the per-request
// segments.
#include <grp.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "transport_internal.h"
#include "zub/zuberror.h"
#include "zub/zubipctransport.h"
#include "zub/zublog.h"

// Takes the channel's slot within `timeout` seconds, writes and posts the message, and keeps the
// slot. The daemon frees it in ZUBIPC_ReadRequestMsg after copying the message out, so no poster
// overwrites an unread message.
uint32_t ZUBIPC_WriteRequestMsg(const XZUBIPCREQUESTMSG* message, int channel, long timeout) {
  if (!message) return ERR_INVALID_PARAMETER;
  int setId;
  uint32_t e = zubipc::TakeSlot(channel, timeout, &setId);
  if (e != ERR_SUCCESS) {
    ZUBLIB_Log(LOG_ERR, "Util(1160.r862): Error obtaining request lock.");
    return e;
  }
  e = zubipc::WriteSlot(channel, message);
  if (e == ERR_SUCCESS) e = zubipc::PostAndKeepSlot(channel, setId);
  // A failed write or post gives the slot back here, since no reader frees a slot whose message
  // was never posted; a failed release is only logged.
  if (e != ERR_SUCCESS) {
    ZUBLIB_Log(LOG_ERR, "Util(1151.r862): Error posting request message.");
    if (zubipc::ReleaseOwnSlot(channel, setId) != ERR_SUCCESS)
      ZUBLIB_Log(LOG_ERR, "Util(1154.r862): Error releasing request lock.");
  }
  return e;
}

// Blocks without limit until a client posts, copies the message out and frees the slot; the status
// returned is that of the copy.
ZUBIPC_CANCEL_FRAME uint32_t ZUBIPC_ReadRequestMsg(XZUBIPCREQUESTMSG* message, int channel) {
  if (!message) return ERR_INVALID_PARAMETER;
  uint32_t e = ZUBIPC_RequestWait(channel);
  if (e != ERR_SUCCESS) return e;
  e = zubipc::ReadSlot(channel, message);
  // Raised even when ReadSlot failed, as only this V lets the next client take the slot.
  if (ZUBIPC_LockRaise(channel) != ERR_SUCCESS)
    ZUBLIB_Log(LOG_ERR, "Util(1117.r862): Error releasing request lock.");
  return e;
}

uint32_t ZUBIPC_WriteResponseMsg(int32_t key, const XZUBIPCRESPONSEMSG* header) {
  if (!header) return ERR_INVALID_PARAMETER;
  return ZUBIPC_SharedMemoryWrite(key, sizeof *header, header, 0);
}

uint32_t ZUBIPC_ReadResponseMsg(int32_t key, XZUBIPCRESPONSEMSG* header, long timeout) {
  if (!header) return ERR_INVALID_PARAMETER;
  // A time-out or failed wait returns before the segment is touched.
  uint32_t e = ZUBIPC_ResponseWait(key, timeout);
  if (e != ERR_SUCCESS) return e;
  return ZUBIPC_SharedMemoryRead(key, sizeof *header, header, 0);
}

// Writes the header at offset 0, the data at ZUBIPC_RESPONSE_DATA_OFFSET and the proof right
// behind the data: with 100 bytes of data the proof starts at ZUBIPC_RESPONSE_DATA_OFFSET + 100.
// The segment under `id` must hold all three; nothing here checks its size.
uint32_t zubipc::WriteResponse(int id, int32_t key, const XZUBIPCRESPONSEMSG& header,
                               const CIpcBuffer* data, const XZUBIPCPROOF* proof) {
  const uint64_t n = data ? data->Length() : 0;
  void* p;
  uint32_t e = AttachId(id, key, &p);
  if (e != ERR_SUCCESS) return e;
  std::memcpy(p, &header, sizeof header);
  if (n) std::memcpy(static_cast<char*>(p) + ZUBIPC_RESPONSE_DATA_OFFSET, data->Data(), n);
  if (proof)
    std::memcpy(static_cast<char*>(p) + ZUBIPC_RESPONSE_DATA_OFFSET + n, proof, sizeof *proof);
  return ZUBIPC_SegmentDetach(p, key);
}

// Finds the segment by key alone, which names the daemon's response segment once that has replaced
// the request segment. *segmentId is set before any check, even to -1, so the caller removes
// exactly the segment it read.
uint32_t zubipc::ReadResponse(int32_t key, XZUBIPCRESPONSEMSG* header, CIpcBuffer* data,
                              int* segmentId) {
  // Asking for sizeof *header makes shmget refuse an existing segment smaller than the header.
  int id = shmget(key, sizeof *header, 0);
  *segmentId = id;
  if (id == -1) {
    int err = errno;
    ZUBLIB_Log(LOG_ERR, "Util(1388.r862): Error getting shared memory id : key=0x%x", key);
    return ZUBLIB_TranslateStdError(err, "Util(1389.r862):");
  }
  void* p;
  uint32_t e = AttachId(id, key, &p);
  if (e != ERR_SUCCESS) return e;
  std::memcpy(header, p, sizeof *header);
  const uint64_t n = header->qwSize;
  // Data is copied only for a success status and a size above 0, and only when the segment really
  // holds that many bytes behind the data offset.
  if (data && header->dwStatus == ERR_SUCCESS && n) {
    struct shmid_ds ds;
    if (shmctl(id, IPC_STAT, &ds) != 0 || n > ZUBIPC_MAX_DATA_SIZE ||
        ds.shm_segsz < ZUBIPC_RESPONSE_DATA_OFFSET + n)
      e = ERR_INVALID_PARAMETER;
    if (e == ERR_SUCCESS) e = data->Alloc(n);
    if (e == ERR_SUCCESS)
      std::memcpy(data->Data(), static_cast<const char*>(p) + ZUBIPC_RESPONSE_DATA_OFFSET, n);
  }
  // Detached on every path after the attach; an earlier failure wins over the detach's own status.
  uint32_t d = ZUBIPC_SegmentDetach(p, key);
  return e != ERR_SUCCESS ? e : d;
}

namespace {

// False for a null name, an unknown group, or an entry too large for the 16384-byte buffer.
bool LookUpGroup(const char* name, gid_t* gid) {
  if (!name) return false;
  struct group gr, *found = nullptr;
  std::vector<char> buf(16384);
  if (getgrnam_r(name, &gr, buf.data(), buf.size(), &found) != 0 || !found) return false;
  *gid = found->gr_gid;
  return true;
}

}  // namespace

uint32_t ZUBIPC_ResourceInit(const char* adminGroup) {
  // Also refuses -1, the value left when ftok failed.
  if (g_xIpcKey < 1) {
    ZUBLIB_Log(LOG_ERR, "Util(689.r862): Global IPC key is not initialized.");
    return ERR_UNKNOWN;
  }
  // Objects an earlier daemon left behind.
  if (ZUBIPC_IsSemaphoreSetCreated(g_xIpcKey)) ZUBIPC_DeleteSemaphoreSet(g_xIpcKey);
  if (ZUBIPC_IsSegmentCreated(g_xIpcKey)) ZUBIPC_DeleteSegment(g_xIpcKey);

  // Every semaphore starts at 0, so the slots stay taken until the loop below frees them.
  uint32_t e = ZUBIPC_CreateSemaphoreSet(g_xIpcKey, zubipc::kGlobalSemaphores, 0);
  if (e != ERR_SUCCESS) {
    ZUBLIB_Log(LOG_ERR, "Util(707.r862): Error creating IPC semaphore set.");
    return e;
  }
  gid_t group;
  if (!LookUpGroup(adminGroup, &group)) {
    ZUBLIB_Log(LOG_ERR, "Util(714.r862): Error getting information for administrative group: %s",
               adminGroup ? adminGroup : "(null)");
    return ERR_UNKNOWN;
  }
  int semId = semget(g_xIpcKey, 0, 0);
  if (semId == -1) {
    int err = errno;
    ZUBLIB_Log(LOG_ERR, "Util(724.r862): Problem getting number of IPC.");
    return ZUBLIB_TranslateStdError(err, "Util(725.r862):");
  }
  struct semid_ds semDs;
  // Zeroed first, because IPC_SET takes only the owner, group and mode from it.
  std::memset(&semDs, 0, sizeof semDs);
  semDs.sem_perm.uid = 0;
  semDs.sem_perm.gid = group;
  semDs.sem_perm.mode = zubipc::kObjectMode;
  if (zubipc::SetControl(semId, IPC_SET, &semDs) == -1) {
    int err = errno;
    ZUBLIB_Log(LOG_ERR, "Util(730.r862): Problem setting permissions on IPC.");
    return ZUBLIB_TranslateStdError(err, "Util(731.r862):");
  }

  e = ZUBIPC_CreateSegment(g_xIpcKey, zubipc::kGlobalSegmentSize);
  if (e != ERR_SUCCESS) {
    ZUBLIB_Log(LOG_ERR, "Util(737.r862): Error creating IPC request segment.");
    return e;
  }
  int shmId = shmget(g_xIpcKey, 0, 0);
  if (shmId == -1) {
    int err = errno;
    ZUBLIB_Log(LOG_ERR, "Util(748.r862): Problem getting number of shared memory segment.");
    return ZUBLIB_TranslateStdError(err, "Util(749.r862):");
  }
  struct shmid_ds shmDs;
  std::memset(&shmDs, 0, sizeof shmDs);
  shmDs.shm_perm.uid = 0;
  shmDs.shm_perm.gid = group;
  shmDs.shm_perm.mode = zubipc::kObjectMode;
  if (shmctl(shmId, IPC_SET, &shmDs) == -1) {
    int err = errno;
    ZUBLIB_Log(LOG_ERR, "Util(754.r862): Problem setting permissions on shared memory segment.");
    return ZUBLIB_TranslateStdError(err, "Util(755.r862):");
  }

  zubipc::SetOwnGlobals(semId, shmId);
  // Failures are logged and the loop goes on; only the last channel's status is returned, so an
  // earlier channel's failure can end as 0.
  for (int channel = 0; channel < ZUBIPC_CHANNELS; ++channel) {
    e = ZUBIPC_LockRaise(channel);
    if (e != ERR_SUCCESS)
      ZUBLIB_Log(LOG_ERR, "Util(762.r862): Error initializing request lock : %d", channel);
  }
  return e;
}

uint32_t ZUBIPC_ResourceDeinit() {
  // Forgets the recorded ids first; the removals' failures are only logged, and 0 is always
  // returned.
  zubipc::SetOwnGlobals(-1, -1);
  ZUBIPC_DeleteSemaphoreSet(g_xIpcKey);
  ZUBIPC_DeleteSegment(g_xIpcKey);
  zubipc::ForgetSlots();
  return ERR_SUCCESS;
}
