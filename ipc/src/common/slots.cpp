// The global request segment stays attached, in the daemon and in its
// clients alike: attaching anew for every 24-byte message costs far more
// than the message (a fresh mapping and its page fault, and the unmapping).
// A client looks the key up for every use, so a segment that a restarted
// daemon replaced is noticed and the old one let go; it also lets go when it
// finds no daemon running. The server knows its own objects from their
// creation and lets go when it removes them.
#include <sys/ipc.h>
#include <sys/shm.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "transport_internal.h"
#include "zub/zuberror.h"
#include "zub/zubipctransport.h"
#include "zub/zublog.h"

namespace {

std::mutex g_hSlotsMutex;  // guards the mapping while it is used or replaced
int g_nSlotsId = -1;
char* g_pSlots = nullptr;

void DetachLocked() {
  if (g_pSlots) shmdt(g_pSlots);
  g_pSlots = nullptr;
  g_nSlotsId = -1;
}

// The server's own global objects (-1: none, as in a client).
std::atomic<int> g_nOwnSetId{-1}, g_nOwnSegmentId{-1};

uint32_t AttachLocked() {
  const int own = g_nOwnSegmentId.load();
  int id = own != -1 ? own : shmget(g_xIpcKey, zubipc::kGlobalSegmentSize, 0);
  if (id == -1) {
    int err = errno;
    DetachLocked();
    ZUBLIB_Log(LOG_ERR, "Util(1388.r862): Error getting shared memory id : key=0x%x", g_xIpcKey);
    return ZUBLIB_TranslateStdError(err, "Util(1389.r862):");
  }
  if (id == g_nSlotsId) return ERR_SUCCESS;
  DetachLocked();
  void* p = shmat(id, nullptr, 0);
  if (p == reinterpret_cast<void*>(-1)) {
    int err = errno;
    ZUBLIB_Log(LOG_ERR, "Util(1395.r862): Error attaching shared memory segment : key=0x%x",
               g_xIpcKey);
    return ZUBLIB_TranslateStdError(err, "Util(1396.r862):");
  }
  g_pSlots = static_cast<char*>(p);
  g_nSlotsId = id;
  return ERR_SUCCESS;
}

// Let go of the mapping when the library is unloaded.
struct CSlotsRelease {
  ~CSlotsRelease() {
    std::lock_guard<std::mutex> lock(g_hSlotsMutex);
    DetachLocked();
  }
} g_xSlotsRelease;

}  // namespace

uint32_t zubipc::ReadSlot(int channel, XZUBIPCREQUESTMSG* message) {
  std::lock_guard<std::mutex> lock(g_hSlotsMutex);
  uint32_t e = AttachLocked();
  if (e == ERR_SUCCESS) std::memcpy(message, g_pSlots + kSlotSize * channel, kSlotSize);
  return e;
}

uint32_t zubipc::WriteSlot(int channel, const XZUBIPCREQUESTMSG* message) {
  std::lock_guard<std::mutex> lock(g_hSlotsMutex);
  uint32_t e = AttachLocked();
  if (e == ERR_SUCCESS) std::memcpy(g_pSlots + kSlotSize * channel, message, kSlotSize);
  return e;
}

void zubipc::SetOwnGlobals(int setId, int segmentId) {
  g_nOwnSetId = setId;
  g_nOwnSegmentId = segmentId;
}

int zubipc::OwnGlobalSet() { return g_nOwnSetId.load(); }

void zubipc::ForgetSlots() {
  std::lock_guard<std::mutex> lock(g_hSlotsMutex);
  DetachLocked();
}
