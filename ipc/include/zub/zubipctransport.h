/* Transport of the local IPC over System V semaphores and shared memory,
 * compiled into both IPC libraries. Every function returns 0 or a status code
 * (zub/zuberror.h) and logs its failures; system-call failures are translated
 * with ZUBLIB_TranslateStdError of the host process's base library.
 *
 * Global objects (key g_xIpcKey, created by the daemon):
 *   semaphore set of 4: 2c "request posted in slot c", 2c+1 "slot c free"
 *   segment of 48 bytes: slot c at offset 24 * c holds one XZUBIPCREQUESTMSG
 * Per-request objects (a fresh key, created and removed by the client): a set
 * of one semaphore ("response ready") and a segment holding the request data,
 * which the daemon replaces by one holding the response header and data. */
#ifndef ZUB_ZUBIPCTRANSPORT_H
#define ZUB_ZUBIPCTRANSPORT_H

#include <stdint.h>

#include "zub/zubipcmsg.h"

/* The key of the global set and segment, computed once when the library is
 * loaded: ftok() of the daemon program under the installation root, -1 when
 * that fails. */
extern "C" int32_t g_xIpcKey;

/* Waits for a channel's slot are bounded by the caller's response time-out,
 * or by this many seconds when the caller waits for its answer without limit. */
#define ZUBIPC_SLOT_TIMEOUT 15L

/* A key that no semaphore set and no segment uses; never 0 and never the
 * global key. The first candidate is made of the calling thread's id and the
 * clock; when that is taken, the next ones are random, so that nobody who
 * takes the foreseeable keys ahead of a client can stop it. *key is 0 on
 * failure (1021 after five taken keys). */
uint32_t ZUBIPC_UniqueKey(int32_t* key);

uint32_t ZUBIPC_CreateSemaphoreSet(int32_t key, int count, unsigned short value);
bool ZUBIPC_IsSemaphoreSetCreated(int32_t key);
/* Removes the set; waiters on it wake with an error. */
uint32_t ZUBIPC_DeleteSemaphoreSet(int32_t key);

/* P: waits until the semaphore can be decremented. A time-out of N seconds
 * gives 1029 after N seconds (an interrupted wait starts N again); 0 waits
 * for ever in slices of 5 seconds. The forms without a semaphore number use
 * semaphore 1 (the last with time-out 0). */
uint32_t ZUBIPC_Proberen(int32_t key, uint16_t sem, long timeout);
uint32_t ZUBIPC_Proberen(int32_t key, long timeout);
uint32_t ZUBIPC_Proberen(int32_t key);
/* V: increments the semaphore (semaphore 0 without a number). */
uint32_t ZUBIPC_Verhogen(int32_t key, uint16_t sem);
uint32_t ZUBIPC_Verhogen(int32_t key);

/* Global semaphores of channel c. */
uint32_t ZUBIPC_RequestWait(int channel);  /* P on 2c, for ever */
uint32_t ZUBIPC_RequestRaise(int channel); /* V on 2c */
/* 1013 at once when no daemon runs; else P on 2c+1 within `timeout` seconds.
 * The slot comes back by itself should the calling process die holding it. */
uint32_t ZUBIPC_LockWait(int channel, long timeout = ZUBIPC_SLOT_TIMEOUT);
uint32_t ZUBIPC_LockRaise(int channel);    /* V on 2c+1 */

/* Semaphore 0 of a per-request set. */
uint32_t ZUBIPC_ResponseWait(int32_t key, long timeout);
uint32_t ZUBIPC_ResponseRaise(int32_t key);

uint32_t ZUBIPC_CreateSegment(int32_t key, uint64_t size);
bool ZUBIPC_IsSegmentCreated(int32_t key);
/* Marks the segment for removal, which frees the key at once. */
uint32_t ZUBIPC_DeleteSegment(int32_t key);
/* Replaces the segment by one of the new size with the old owner, group and
 * mode. A process still attached to the old one keeps seeing the old one. */
uint32_t ZUBIPC_RecreateSegment(int32_t key, uint64_t size);
/* Attaches the segment, which must hold at least `length` bytes. */
uint32_t ZUBIPC_SegmentAttach(void** address, int32_t key, uint64_t length);
uint32_t ZUBIPC_SegmentDetach(void* address, int32_t key);
/* Copy `length` bytes at `offset` of the segment; the segment must hold
 * offset + length bytes. Each call attaches and detaches anew. */
uint32_t ZUBIPC_SharedMemoryRead(int32_t key, uint64_t length, void* destination, uint64_t offset);
uint32_t ZUBIPC_SharedMemoryWrite(int32_t key, uint64_t length, const void* source, uint64_t offset);

/* Client side: takes the channel's slot (ZUBIPC_LockWait), writes the message
 * into it and marks it posted. */
uint32_t ZUBIPC_WriteRequestMsg(const XZUBIPCREQUESTMSG* message, int channel,
                                long timeout = ZUBIPC_SLOT_TIMEOUT);
/* Server side: waits for the channel's next posted message, copies it out and
 * frees the slot for the next poster. */
uint32_t ZUBIPC_ReadRequestMsg(XZUBIPCREQUESTMSG* message, int channel);
/* The 16-byte header at offset 0 of the per-request segment. */
uint32_t ZUBIPC_WriteResponseMsg(int32_t key, const XZUBIPCRESPONSEMSG* header);
/* ZUBIPC_ResponseWait with the time-out, then the header. */
uint32_t ZUBIPC_ReadResponseMsg(int32_t key, XZUBIPCRESPONSEMSG* header, long timeout);

/* Creates the global set and segment (removing those of an earlier daemon),
 * gives them owner root, the administrative group and mode 0660, and frees
 * both slots. */
uint32_t ZUBIPC_ResourceInit(const char* adminGroup);
/* Removes the global set and segment; failures are only logged; 0. */
uint32_t ZUBIPC_ResourceDeinit();

/* Pipe transport (only the pipe server loop uses it). ReadPipe reads exactly
 * `size` bytes, re-arming `timeout` seconds (0: none) before every wait: 1023
 * when nothing arrives in time, 1022 for a failed read or end of file.
 * WritePipe is one write: 1022 unless all bytes went out. */
uint32_t ZUBIPC_ReadPipe(int fd, void* buffer, uint64_t size, long timeout);
uint32_t ZUBIPC_WritePipe(int fd, const void* data, uint64_t length);
uint32_t ZUBIPC_EmptyPipe(int fd);

/* A byte buffer of one request or response. */
class CIpcBuffer {
 public:
  CIpcBuffer() = default;
  ~CIpcBuffer() { Free(); }
  CIpcBuffer(const CIpcBuffer&) = delete;
  CIpcBuffer& operator=(const CIpcBuffer&) = delete;

  /* Replaces the data by `size` bytes; 0 leaves the buffer empty. 1007 when
   * memory runs out (the buffer is then empty). */
  uint32_t Alloc(uint64_t size);
  void Free();
  char* Data() const { return m_pData; }
  uint64_t Length() const { return m_qwLength; }

  /* The buffer's length from / to the segment at `offset`. Reading into an
   * empty buffer gives 1006; writing an empty buffer does nothing. */
  uint32_t ReadSharedMemory(int32_t key, uint64_t offset);
  uint32_t WriteSharedMemory(int32_t key, uint64_t offset) const;
  uint32_t ReadPipe(int fd, long timeout);
  uint32_t WritePipe(int fd) const;

 private:
  char* m_pData = nullptr;
  uint64_t m_qwLength = 0;
};

#endif
