/*
 * Creates System V segments and semaphore sets that look like other programs' objects, so tests
 * can check that the daemon leaves them alone. The constructor forks a maker process, which walks
 * kCases, picks a key still free for each case (random, one held next to the daemon's key, or one
 * of the clients' range outside its own window), creates the objects and sends back each object's
 * kind, id, key and case index through a pipe before exiting. The parent keeps that list. Touched
 * later rechecks each id's key and, for the data cases, the segment's first bytes, and the
 * destructor removes every object by its id.
 */
#include "foreignobjects.h"

#include <sys/ipc.h>
#include <sys/random.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "ipctestenv.h"
#include "requestproof.h"
#include "transport_internal.h"
#include "zubtest/zubipckey.h"

namespace ipctest {
namespace {

// Written at the start of the data segments; Touched compares sizeof kData bytes, NUL included.
const char kData[] = "data another program keeps between its runs";
const size_t kSize = 1024;  // as `ipcmk -M 1024`

enum EKey { RANDOM, NEAR, RANGE };
struct XCase {
  const char* pszWhat;
  EKey eKey;
  int nSems;  // 0: no set
  int nMode;  // 0: no segment
  bool bData;
  bool bProof;  // the proof of another daemon's client
};
// nCase indexes this table, and Touched looks each object's description up by that index.
const XCase kCases[] = {
    {"lone segment 0660", RANDOM, 0, 0660, false, false},
    {"lone segment 0600", RANDOM, 0, 0600, false, false},
    {"lone segment 0660 with data", RANDOM, 0, 0660, true, false},
    {"lone set 0660", RANDOM, 1, 0, false, false},
    {"lone set of three", RANDOM, 3, 0, false, false},
    {"pair 0660 with data", RANDOM, 1, 0660, true, false},
    {"pair 0600", RANDOM, 1, 0600, true, false},
    {"pair next to the daemon's key", NEAR, 1, 0660, false, false},
    {"lone segment next to the daemon's key", NEAR, 0, 0660, false, false},
    {"lone set next to the daemon's key", NEAR, 1, 0, false, false},
    {"lone segment 0660 of the clients' range", RANGE, 0, 0660, false, false},
    {"lone segment 0660 with data of the clients' range", RANGE, 0, 0660, true, false},
    {"pair 0660 of the clients' range", RANGE, 1, 0660, true, false},
    {"lone set 0660 of the clients' range", RANGE, 1, 0, false, false},
    {"another daemon's client's segment", RANGE, 0, 0660, false, true},
};

int32_t RandomKey() {
  uint32_t bits = 0;
  while (getrandom(&bits, sizeof bits, 0) != sizeof bits) {
  }
  // The mask keeps the key non-negative.
  return static_cast<int32_t>(bits & 0x7FFFFFFF);  // as random() gives them
}

// A key of the clients' range outside the window of this (the maker's)
// process: a blank segment under a key of its window is what a client
// killed before writing into its segment leaves.
int32_t RangeKey() {
  int32_t key = 0;
  // Keeps drawing while IsMakersKey holds for the maker's own pid.
  do zubipc::RequestKey(10, &key);
  while (zubipc::IsMakersKey(key, getpid()));
  return key;
}

// The keys next to the daemon's, held for this test, so that no other
// test's daemon takes one of them as its own.
std::vector<int32_t> NearKeys() {
  std::vector<int32_t> keys;
  for (int d = -5; d <= 5; ++d)
    if (d != 0 && zubtest::ClaimIpcKey(GlobalKey() + d)) keys.push_back(GlobalKey() + d);
  return keys;
}

// Returns false at the first failed call, but each object is pushed right after it is made, so one
// already made is still listed and later removed.
bool Make(const XCase& c, int32_t key, int index, std::vector<CForeignObjects::XObject>* out) {
  if (c.nMode) {
    // IPC_EXCL fails if the key was taken after MakeAll's check; the false return makes the caller
    // try another key.
    const int id = shmget(key, kSize, IPC_CREAT | IPC_EXCL | c.nMode);
    if (id == -1) return false;
    out->push_back({false, id, key, index});
    if (c.bData || c.bProof) {
      void* p = shmat(id, nullptr, 0);
      if (p == reinterpret_cast<void*>(-1)) return false;
      if (c.bData) std::memcpy(p, kData, sizeof kData);
      if (c.bProof) {
        // Built as a client would build it for this key and size, then the XOR makes its daemon
        // key differ from GlobalKey; it is stored in the segment's last sizeof proof bytes.
        XZUBIPCPROOF proof = zubipc::MakeProof(key, kSize, getpid(), -1);
        proof.nDaemonKey = GlobalKey() ^ 0x10000;
        std::memcpy(static_cast<char*>(p) + kSize - sizeof proof, &proof, sizeof proof);
      }
      shmdt(p);
    }
  }
  if (c.nSems) {
    const int id = semget(key, c.nSems, IPC_CREAT | IPC_EXCL | 0660);
    if (id == -1) return false;
    out->push_back({true, id, key, index});
    if (c.nMode) {  // as a client sets its set
      unsigned short zero[3] = {0, 0, 0};
      semctl(id, 0, SETALL, zero);
    }
  }
  return true;
}

// In the maker: every case, under keys that are free.
void MakeAll(const std::vector<int32_t>& near, std::vector<CForeignObjects::XObject>* out) {
  // The keys next to the daemon's go round the cases that use them.
  size_t nextNear = 0;
  // Round 0 makes every case once, and rounds 1 to 3 repeat only the three NEAR cases; with ten
  // near keys they take 3, 3, 3 and then 1.
  for (int round = 0; round < 4; ++round)
    for (int i = 0; i < static_cast<int>(sizeof kCases / sizeof kCases[0]); ++i) {
      const XCase& c = kCases[i];
      if (c.eKey != NEAR && round > 0) continue;
      // Up to 20 keys per case; a near key that is already in use is still consumed.
      for (int tries = 0; tries < 20; ++tries) {
        int32_t key;
        if (c.eKey == NEAR) {
          // Once all near keys are used, the remaining NEAR cases are skipped.
          if (nextNear == near.size()) break;
          key = near[nextNear++];
        } else {
          key = c.eKey == RANDOM ? RandomKey() : RangeKey();
        }
        // A key that already names a set or segment is skipped, so no existing object is reused.
        if (semget(key, 0, 0) != -1 || shmget(key, 0, 0) != -1) continue;
        if (Make(c, key, i, out)) break;
      }
    }
}

}  // namespace

CForeignObjects::CForeignObjects() {
  const std::vector<int32_t> near = NearKeys();
  int fds[2];
  // Without a pipe the list stays empty and Count returns 0.
  if (pipe(fds) != 0) return;
  const pid_t maker = fork();
  // The child writes the count and then each XObject as raw bytes; _exit skips atexit handlers and
  // static destructors inherited from the parent.
  if (maker == 0) {
    std::vector<XObject> made;
    MakeAll(near, &made);
    const size_t n = made.size();
    bool ok = write(fds[1], &n, sizeof n) == static_cast<ssize_t>(sizeof n);
    for (const XObject& o : made)
      ok = ok && write(fds[1], &o, sizeof o) == static_cast<ssize_t>(sizeof o);
    _exit(ok ? 0 : 1);
  }
  // With its own write end closed, the parent's read sees end of file if the maker dies before
  // writing everything.
  close(fds[1]);
  size_t n = 0;
  // A failed fork leaves the list empty, and a short read keeps only the objects received so far.
  if (maker > 0 && read(fds[0], &n, sizeof n) == static_cast<ssize_t>(sizeof n)) {
    for (size_t i = 0; i < n; ++i) {
      XObject o;
      if (read(fds[0], &o, sizeof o) != static_cast<ssize_t>(sizeof o)) break;
      m_xObjects.push_back(o);
    }
  }
  close(fds[0]);
  // Waiting here means the objects' creator has ended before any test sees them.
  if (maker > 0) waitpid(maker, nullptr, 0);  // ended and reaped
}

CForeignObjects::~CForeignObjects() {
  // Removal goes by id; a call on an id that no longer exists just fails.
  for (const XObject& o : m_xObjects)
    if (o.bSet) semctl(o.nId, 0, IPC_RMID);
    else shmctl(o.nId, IPC_RMID, nullptr);
}

bool CForeignObjects::HasKey(int32_t key) const {
  for (const XObject& o : m_xObjects)
    if (o.nKey == key) return true;
  return false;
}

// An object counts as gone when IPC_STAT on its id fails or shows another key; a data segment also
// counts as touched when its first bytes differ from kData.
std::vector<std::string> CForeignObjects::Touched() const {
  std::vector<std::string> touched;
  for (const XObject& o : m_xObjects) {
    const XCase& c = kCases[o.nCase];
    char key[16];
    std::snprintf(key, sizeof key, "0x%08x", static_cast<unsigned>(o.nKey));
    std::string what = std::string(c.pszWhat) + (o.bSet ? " (set)" : " (segment)") + " key " + key;
    if (o.bSet) {
      struct semid_ds ds;
      // __key is glibc's name for the key field of ipc_perm.
      if (zubipc::SetControl(o.nId, IPC_STAT, &ds) != 0 || ds.sem_perm.__key != o.nKey)
        touched.push_back(what + " is gone");
      continue;
    }
    struct shmid_ds ds;
    if (shmctl(o.nId, IPC_STAT, &ds) != 0 || ds.shm_perm.__key != o.nKey) {
      touched.push_back(what + " is gone");
      continue;
    }
    if (!c.bData) continue;
    // The segment is attached read-only, so the check cannot change it.
    void* p = shmat(o.nId, nullptr, SHM_RDONLY);
    if (p == reinterpret_cast<void*>(-1)) {
      touched.push_back(what + " cannot be read");
      continue;
    }
    if (std::memcmp(p, kData, sizeof kData) != 0) touched.push_back(what + " lost its data");
    shmdt(p);
  }
  return touched;
}

}  // namespace ipctest
