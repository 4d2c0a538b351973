// Pieces of the transport shared by its source files and the two halves.
#pragma once

#include <sys/sem.h>
#include <sys/types.h>

#include <stdint.h>

#include "zub/zubipcmsg.h"

class CIpcBuffer;

namespace zubipc {

// Semaphores of the global set for channel c.
inline unsigned short PostedSem(int channel) { return static_cast<unsigned short>(2 * channel); }
inline unsigned short FreeSem(int channel) { return static_cast<unsigned short>(2 * channel + 1); }
const uint64_t kSlotSize = 24;
const uint64_t kGlobalSegmentSize = kSlotSize * 2;
const int kGlobalSemaphores = 4;
// The create flags of every set and segment: IPC_CREAT | IPC_EXCL | 0660.
const int kCreateFlags = 0x7B0;
const int kObjectMode = 0660;

// Functions on the stack of a cancellable wait. A cancellation unwinds the
// thread without running their epilogues; under AddressSanitizer their stack
// redzones would stay poisoned below the frames that are unwound next and
// trip the sanitizer's own bookkeeping there, so they carry none.
#if defined(__SANITIZE_ADDRESS__)
#define ZUBIPC_CANCEL_FRAME __attribute__((no_sanitize("address")))
#else
#define ZUBIPC_CANCEL_FRAME
#endif

// The consumer threads of the server are cancellable only inside their
// waits: their thread entry turns this on (with cancellation disabled), and
// the semaphore wait enables cancellation just around the blocking call.
void SetCancelAtWaits(bool on);

// Candidate `attempt` (0 to 4) for a per-request key: the first of the
// usual form (the thread and the clock), the others random.
uint32_t CandidateKey(int attempt, int32_t* key);
const int kKeyTries = 5;

// Keys of the clients' per-request objects. They come from a range of 4096
// keys that follows from the daemon's global key, with the top bit set
// (keys from random() and from ftok() with the usual project ids have it
// clear), so that the daemon's sweep never needs to look into an object
// under another key. A client first tries the keys of a window of the
// range that follows from its process id, then any key of the range, then
// any key at all (a range taken by somebody else must not stop requests;
// such a request is only not found by the sweep if its client is killed).
uint32_t RequestKey(int attempt, int32_t* key);
const int kRequestKeyTries = 20;
// A key of the range (never 0, -1 or the global key).
bool IsRequestKey(int32_t key);
// A key of the window of process `maker`: what a client made under it
// before it could write anything into it is known as the maker's.
bool IsMakersKey(int32_t key, pid_t maker);

// semctl of set `id` with a semid_ds argument (IPC_STAT, IPC_SET): semctl's
// result. The argument is a union the caller would otherwise declare.
int SetControl(int id, int command, struct semid_ds* ds);

// P with explicit semop flags (SEM_UNDO for the slot lock).
uint32_t SemWait(int32_t key, uint16_t sem, long timeout, short flags);

// ZUBIPC_LockWait, giving the id of the global set whose slot was taken.
uint32_t TakeSlot(int channel, long timeout, int* setId);
// Marks slot c posted and, in the same atomic step, drops the undo entry that
// the poster's slot lock carries, so the slot stays taken until the server
// has read it.
uint32_t PostAndKeepSlot(int channel, int setId);
// Gives a slot back that the caller took with its undo entry.
uint32_t ReleaseOwnSlot(int channel, int setId);

// The same operations on an object already looked up by its id: a request
// keeps the ids of its objects, so no second look-up of the key is needed,
// and none can meet an object that took the key in between. The key is for
// the log lines only.
// CreateSet gives the set's id as soon as the set exists, also when its
// values could not be set (the caller removes it then); -1 otherwise. With
// quietIfTaken, a key in use gives 1032 without a log line (a client trying
// keys).
uint32_t CreateSet(int32_t key, int count, unsigned short value, int* id,
                   bool quietIfTaken = false);
uint32_t DeleteSetId(int id, int32_t key);
uint32_t SemWaitId(int id, int32_t key, uint16_t sem, long timeout, short flags);
uint32_t RaiseId(int id, int32_t key, uint16_t sem);
uint32_t CreateSegment(int32_t key, uint64_t size, int* id, bool quietIfTaken = false);
uint32_t DeleteSegmentId(int id, int32_t key);
uint32_t AttachId(int id, int32_t key, void** address);
// Copies between a segment of known id and memory: attach, copy, detach.
// With `proof`, the proof behind the `length` bytes is copied as well.
uint32_t ReadSegmentId(int id, int32_t key, void* destination, uint64_t length,
                       XZUBIPCPROOF* proof = nullptr);
uint32_t WriteSegmentId(int id, int32_t key, const void* source, uint64_t length);

// Slot c of the global segment, which stays attached: the server reads
// it, a client writes it.
uint32_t ReadSlot(int channel, XZUBIPCREQUESTMSG* message);
uint32_t WriteSlot(int channel, const XZUBIPCREQUESTMSG* message);
// Lets go of the global segment (the server when it removes it, a client
// when no daemon runs).
void ForgetSlots();
// The server's own global set and segment, as it made them, so that it
// never looks its own key up; -1 and -1 when it removes them.
void SetOwnGlobals(int setId, int segmentId);
int OwnGlobalSet();  // -1 in a client

// A response at offset 0 of the per-request segment, header and data
// through one attachment, and the proof behind the data when given.
// Reading takes the data only when `data` is given, the status is 0 and the
// size fits the segment and ZUBIPC_MAX_DATA_SIZE (else 1006).
uint32_t WriteResponse(int id, int32_t key, const XZUBIPCRESPONSEMSG& header,
                       const CIpcBuffer* data, const XZUBIPCPROOF* proof = nullptr);
// The id of the segment read is given in *id (-1 when none was found).
uint32_t ReadResponse(int32_t key, XZUBIPCRESPONSEMSG* header, CIpcBuffer* data, int* id);

}  // namespace zubipc
