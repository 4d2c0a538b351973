// Pieces of the transport shared by its source files and the two halves.
#pragma once

#include <sys/types.h>

#include <stdint.h>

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

// P with explicit semop flags (SEM_UNDO for the slot lock).
uint32_t SemWait(int32_t key, uint16_t sem, long timeout, short flags);

// Marks slot c posted and, in the same atomic step, drops the undo entry that
// the poster's slot lock carries, so the slot stays taken until the server
// has read it.
uint32_t PostAndKeepSlot(int channel);
// Gives a slot back that the caller took with its undo entry.
uint32_t ReleaseOwnSlot(int channel);

}  // namespace zubipc
