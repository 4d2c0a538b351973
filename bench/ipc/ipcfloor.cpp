/*
 * Implements both sides of the floor with System V objects: a shared four-semaphore set and a
 * two-slot segment carry each message, while every round trip makes its own one-semaphore set and
 * segment under a per-client key. For channel c, semaphore 2c counts posted messages and 2c+1
 * guards the free slot, so a client takes the free slot, writes and posts. Serve copies the slot
 * out, swaps the request segment for a response segment under the same key, then raises the
 * per-trip semaphore that RoundTrip waits on.
 */
#include "ipcfloor.h"

#include <sys/ipc.h>
#include <sys/random.h>
#include <sys/sem.h>
#include <sys/shm.h>

#include <cerrno>
#include <cstring>

#include "zub/zubipcmsg.h"
#include "zub/zubproc.h"

namespace {

const int kMode = 0660;
// Channel c's slot starts at byte 24*c of the shared segment; both sides copy exactly this many
// bytes of the message.
const int kSlotSize = 24;

// Channel 0 uses semaphores 0 and 1 and channel 1 uses 2 and 3, which fits the four-semaphore set
// that Create makes.
unsigned short PostedSem(int channel) { return static_cast<unsigned short>(2 * channel); }
unsigned short FreeSem(int channel) { return static_cast<unsigned short>(2 * channel + 1); }

// Retries when a signal interrupts the wait, so only a real failure, such as a removed set, ends a
// round trip or the Serve loop.
bool Semop(int id, unsigned short sem, short change) {
  struct sembuf op = {sem, change, 0};
  int rc;
  do rc = semop(id, &op, 1);
  while (rc == -1 && errno == EINTR);
  return rc == 0;
}

// Attaches, copies `length` bytes in or out at offset 0, detaches.
bool Copy(int segmentId, void* memory, uint64_t length, bool in) {
  void* p = shmat(segmentId, nullptr, 0);
  if (p == reinterpret_cast<void*>(-1)) return false;
  if (in) std::memcpy(p, memory, length);
  else std::memcpy(memory, p, length);
  return shmdt(p) == 0;
}

}  // namespace

bool ipcfloor::Create(CGlobals* globals) {
  // IPC_PRIVATE objects are known only by id, which the other side gets as arguments, as
  // ipc_bench_zubd reads them from argv.
  globals->nSetId = semget(IPC_PRIVATE, 4, IPC_CREAT | kMode);
  globals->nSegmentId = shmget(IPC_PRIVATE, 2 * kSlotSize, IPC_CREAT | kMode);
  // Posted counts start at 0 and free counts at 1 on both channels.
  unsigned short values[4] = {0, 1, 0, 1};
  return globals->nSetId != -1 && globals->nSegmentId != -1 &&
         semctl(globals->nSetId, 0, SETALL, values) == 0;
}

// Ids still at -1 are skipped, so this also undoes a partial Create.
void ipcfloor::Remove(const CGlobals& globals) {
  if (globals.nSetId != -1) semctl(globals.nSetId, 0, IPC_RMID);
  if (globals.nSegmentId != -1) shmctl(globals.nSegmentId, IPC_RMID, nullptr);
}

ipcfloor::CClient::CClient(const CGlobals& globals, int channel, uint64_t requestSize,
                           uint64_t responseSize)
    : m_xGlobals(globals), m_nChannel(channel), m_xRequest(requestSize, 'q'),
      m_xResponse(ZUBIPC_RESPONSE_DATA_OFFSET + responseSize) {
  // The slots stay attached for the client's life; if the attach fails, m_pSlots stays null and
  // every RoundTrip returns false.
  void* p = shmat(globals.nSegmentId, nullptr, 0);
  if (p != reinterpret_cast<void*>(-1)) m_pSlots = static_cast<char*>(p);
  // Keys of their own: a random upper half, a counter below.
  if (getrandom(&m_nKeyBase, sizeof m_nKeyBase, 0) != sizeof m_nKeyBase) m_nKeyBase = 0x5A5A0000;
  // Sets bit 30 and clears bit 31 and the low 16 bits, so keys stay positive and nonzero: a base
  // of 0x12345678 becomes 0x52340000, and the fifth trip uses 0x52340004.
  m_nKeyBase = (m_nKeyBase | 0x40000000u) & 0x7FFF0000u;
}

ipcfloor::CClient::~CClient() {
  if (m_pSlots) shmdt(m_pSlots);
}

bool ipcfloor::CClient::RoundTrip() {
  if (!m_pSlots || ZUBLIB_CheckRunning() == -1) return false;
  // A fresh key: the exclusive create is the test.
  key_t key;
  int set;
  do {
    // The counter wraps every 65536 trips; a key already taken fails with EEXIST and the loop
    // tries the next one.
    key = static_cast<key_t>(m_nKeyBase | (m_nNext++ & 0xFFFF));
    set = semget(key, 1, IPC_CREAT | IPC_EXCL | kMode);
  } while (set == -1 && errno == EEXIST);
  unsigned short zero = 0;
  if (set == -1 || semctl(set, 0, SETALL, &zero) != 0) return false;
  bool ok = false;
  int segment = shmget(key, m_xRequest.size(), IPC_CREAT | IPC_EXCL | kMode);
  if (segment != -1 && Copy(segment, m_xRequest.data(), m_xRequest.size(), true) &&
      Semop(m_xGlobals.nSetId, FreeSem(m_nChannel), -1)) {
    const XZUBIPCREQUESTMSG msg = {ZUBIPC_PROTOCOL_VERSION, IPC_VFS_REQUEST, m_xRequest.size(), key, 0};
    std::memcpy(m_pSlots + kSlotSize * m_nChannel, &msg, kSlotSize);
    // Posting wakes Serve; the wait on the per-trip semaphore, set to 0 above, returns once Serve
    // has raised it.
    ok = Semop(m_xGlobals.nSetId, PostedSem(m_nChannel), 1) && Semop(set, 0, -1);
    // Looked up again by key because Serve removed the request segment and created the response
    // under the same key.
    segment = shmget(key, 0, 0);
    ok = ok && segment != -1 && Copy(segment, m_xResponse.data(), m_xResponse.size(), false);
  }
  semctl(set, 0, IPC_RMID);
  if (segment != -1) shmctl(segment, IPC_RMID, nullptr);
  return ok;
}

void ipcfloor::Serve(const CGlobals& globals, int channel, uint64_t responseSize) {
  void* slots = shmat(globals.nSegmentId, nullptr, 0);
  if (slots == reinterpret_cast<void*>(-1)) return;
  std::vector<char> request, response(ZUBIPC_RESPONSE_DATA_OFFSET + responseSize, 'r');
  const XZUBIPCRESPONSEMSG header = {ZUBIPC_PROTOCOL_VERSION, 0, responseSize};
  std::memcpy(response.data(), &header, sizeof header);
  while (Semop(globals.nSetId, PostedSem(channel), -1)) {
    XZUBIPCREQUESTMSG msg;
    std::memcpy(&msg, static_cast<char*>(slots) + kSlotSize * channel, kSlotSize);
    // The slot is freed as soon as the message is copied out, so the next client can post while
    // this one is served.
    Semop(globals.nSetId, FreeSem(channel), 1);
    request.resize(msg.qwSize);
    int segment = shmget(msg.nKey, 0, 0);
    struct shmid_ds old;
    // Owner, group and mode are read before the request segment is removed, so the response can
    // take them over; any failed step moves on to the next message.
    if (segment == -1 || shmctl(segment, IPC_STAT, &old) != 0 ||
        !Copy(segment, request.data(), request.size(), false) ||
        shmctl(segment, IPC_RMID, nullptr) != 0)
      continue;
    segment = shmget(msg.nKey, response.size(), IPC_CREAT | IPC_EXCL | kMode);
    struct shmid_ds now = {};
    now.shm_perm.uid = old.shm_perm.uid;
    now.shm_perm.gid = old.shm_perm.gid;
    now.shm_perm.mode = old.shm_perm.mode & 0777;
    if (segment == -1 || shmctl(segment, IPC_SET, &now) != 0 ||
        !Copy(segment, response.data(), response.size(), true))
      continue;
    // The client's per-trip set has the same key; raising it is the second wake-up.
    const int set = semget(msg.nKey, 0, 0);
    if (set != -1) Semop(set, 0, 1);
  }
}
