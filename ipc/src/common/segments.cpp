// Shared-memory segments: creation, removal, replacement, attach and copy.
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cerrno>
#include <cstring>

#include "transport_internal.h"
#include "zub/zuberror.h"
#include "zub/zubipctransport.h"
#include "zub/zublog.h"

// Creates a new segment under key with kCreateFlags. With quietIfTaken, a key already in use gives
// ERR_ALREADY_EXISTS without a log line; every other failure is logged and translated from errno.
uint32_t zubipc::CreateSegment(int32_t key, uint64_t size, int* id, bool quietIfTaken) {
  *id = shmget(key, size, zubipc::kCreateFlags);
  if (*id == -1) {
    // errno is saved before logging, which may change it.
    int err = errno;
    if (err == EEXIST && quietIfTaken) return ERR_ALREADY_EXISTS;
    ZUBLIB_Log(LOG_ERR, "Util(1279.r862): Error creating segment: key=0x%x", key);
    return ZUBLIB_TranslateStdError(err, "Util(1280.r862):");
  }
  return ERR_SUCCESS;
}

// The new segment's id is dropped; callers look it up again by key.
uint32_t ZUBIPC_CreateSegment(int32_t key, uint64_t size) {
  int id;
  return zubipc::CreateSegment(key, size, &id);
}

// Size 0 and no flags only look up an existing segment, so this creates nothing.
bool ZUBIPC_IsSegmentCreated(int32_t key) { return shmget(key, 0, 0) != -1; }

uint32_t zubipc::DeleteSegmentId(int id, int32_t) {
  if (shmctl(id, IPC_RMID, nullptr) == -1) {
    int err = errno;
    ZUBLIB_Log(LOG_ERR, "Util(1319.r862): Error removing segment.");
    return ZUBLIB_TranslateStdError(err, "Util(1320.r862):");
  }
  return ERR_SUCCESS;
}

uint32_t ZUBIPC_DeleteSegment(int32_t key) {
  int id = shmget(key, 0, 0);
  if (id == -1) {
    int err = errno;
    ZUBLIB_Log(LOG_ERR, "Util(1313.r862): Error getting segment id.");
    return ZUBLIB_TranslateStdError(err, "Util(1314.r862):");
  }
  return zubipc::DeleteSegmentId(id, key);
}

// Replaces the segment under key with one of the new size that keeps the old owner, group and
// permission bits. It reads the old attributes, removes the segment, creates the new one and then
// copies the attributes over. A failure after the removal leaves either no segment or one with
// default attributes.
uint32_t ZUBIPC_RecreateSegment(int32_t key, uint64_t size) {
  int id = shmget(key, 0, 0);
  if (id == -1) {
    int err = errno;
    ZUBLIB_Log(LOG_ERR, "Util(1339.r862): Error getting segment id.");
    return ZUBLIB_TranslateStdError(err, "Util(1340.r862):");
  }
  struct shmid_ds old;
  if (shmctl(id, IPC_STAT, &old) == -1) {
    int err = errno;
    ZUBLIB_Log(LOG_ERR, "Util(1345.r862): Error getting segment attributes.");
    return ZUBLIB_TranslateStdError(err, "Util(1346.r862):");
  }
  // The delete looks the id up again by key.
  uint32_t e = ZUBIPC_DeleteSegment(key);
  if (e != ERR_SUCCESS) {
    ZUBLIB_Log(LOG_ERR, "Util(1351.r862): Error(0)");
    return e;
  }
  e = ZUBIPC_CreateSegment(key, size);
  if (e != ERR_SUCCESS) {
    ZUBLIB_Log(LOG_ERR, "Util(1357.r862): Error(1)");
    return e;
  }
  id = shmget(key, 0, 0);
  if (id == -1) {
    int err = errno;
    ZUBLIB_Log(LOG_ERR, "Util(1363.r862): Error getting segment id.");
    return ZUBLIB_TranslateStdError(err, "Util(1364.r862):");
  }
  struct shmid_ds now;
  std::memset(&now, 0, sizeof now);
  now.shm_perm.uid = old.shm_perm.uid;
  now.shm_perm.gid = old.shm_perm.gid;
  // Only the nine permission bits are kept; IPC_SET takes the uid, the gid and these bits.
  now.shm_perm.mode = old.shm_perm.mode & 0777;
  if (shmctl(id, IPC_SET, &now) == -1) {
    int err = errno;
    ZUBLIB_Log(LOG_ERR, "Util(1369.r862): Error setting segment attributes.");
    return ZUBLIB_TranslateStdError(err, "Util(1370.r862):");
  }
  return ERR_SUCCESS;
}

// address is nulled first, so the caller finds null on any failure.
uint32_t zubipc::AttachId(int id, int32_t key, void** address) {
  *address = nullptr;
  void* p = shmat(id, nullptr, 0);
  if (p == reinterpret_cast<void*>(-1)) {
    int err = errno;
    ZUBLIB_Log(LOG_ERR, "Util(1395.r862): Error attaching shared memory segment : key=0x%x", key);
    return ZUBLIB_TranslateStdError(err, "Util(1396.r862):");
  }
  *address = p;
  return ERR_SUCCESS;
}

uint32_t ZUBIPC_SegmentAttach(void** address, int32_t key, uint64_t length) {
  if (!address) return ERR_INVALID_PARAMETER;
  *address = nullptr;
  // Passing length makes shmget fail when the existing segment is smaller than length.
  int id = shmget(key, length, 0);
  if (id == -1) {
    int err = errno;
    ZUBLIB_Log(LOG_ERR, "Util(1388.r862): Error getting shared memory id : key=0x%x", key);
    return ZUBLIB_TranslateStdError(err, "Util(1389.r862):");
  }
  return zubipc::AttachId(id, key, address);
}

uint32_t ZUBIPC_SegmentDetach(void* address, int32_t key) {
  if (!address) return ERR_INVALID_PARAMETER;
  if (shmdt(address) == -1) {
    int err = errno;
    ZUBLIB_Log(LOG_ERR, "Util(1422.r862): Error detaching from shared memory segment : key=0x%x",
               key);
    return ZUBLIB_TranslateStdError(err, "Util(1423.r862):");
  }
  return ERR_SUCCESS;
}

namespace {
// The segment must hold the whole range, so a short segment is refused
// before anything is copied.
bool RangeSize(uint64_t length, uint64_t offset, uint64_t* end) {
  *end = offset + length;
  // Returns false when offset + length wraps past 2^64; for example, offset 2^64 - 4 with length 8
  // gives an end of 4, which is below offset.
  return *end >= offset;
}
}  // namespace

uint32_t ZUBIPC_SharedMemoryRead(int32_t key, uint64_t length, void* destination, uint64_t offset) {
  if (!destination) return ERR_INVALID_PARAMETER;
  uint64_t end;
  if (!RangeSize(length, offset, &end)) return ERR_INVALID_PARAMETER;
  void* p;
  // The range's end, not its length, is the size asked of the segment, so 16 bytes at offset 100
  // need a segment of at least 116.
  uint32_t e = ZUBIPC_SegmentAttach(&p, key, end);
  if (e != ERR_SUCCESS) return e;
  std::memcpy(destination, static_cast<const char*>(p) + offset, length);
  // Once the copy is done, the result is that of the detach.
  return ZUBIPC_SegmentDetach(p, key);
}

uint32_t ZUBIPC_SharedMemoryWrite(int32_t key, uint64_t length, const void* source,
                                  uint64_t offset) {
  if (!source) return ERR_INVALID_PARAMETER;
  uint64_t end;
  if (!RangeSize(length, offset, &end)) return ERR_INVALID_PARAMETER;
  void* p;
  uint32_t e = ZUBIPC_SegmentAttach(&p, key, end);
  if (e != ERR_SUCCESS) return e;
  std::memcpy(static_cast<char*>(p) + offset, source, length);
  return ZUBIPC_SegmentDetach(p, key);
}

// No size is checked here. The segment with this id must hold length bytes of data followed by a
// whole XZUBIPCPROOF, which is copied from just after the data when proof is given.
uint32_t zubipc::ReadSegmentId(int id, int32_t key, void* destination, uint64_t length,
                              XZUBIPCPROOF* proof) {
  void* p;
  uint32_t e = AttachId(id, key, &p);
  if (e != ERR_SUCCESS) return e;
  std::memcpy(destination, p, length);
  if (proof) std::memcpy(proof, static_cast<const char*>(p) + length, sizeof *proof);
  return ZUBIPC_SegmentDetach(p, key);
}

// Writes from the segment's start, so the segment must hold at least length bytes.
uint32_t zubipc::WriteSegmentId(int id, int32_t key, const void* source, uint64_t length) {
  void* p;
  uint32_t e = AttachId(id, key, &p);
  if (e != ERR_SUCCESS) return e;
  std::memcpy(p, source, length);
  return ZUBIPC_SegmentDetach(p, key);
}
