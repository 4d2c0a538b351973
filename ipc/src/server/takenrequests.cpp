/*
 * Keeps a mutex-guarded list of the requests the daemon took and sweeps it from a thread of its
 * own. NoteTakenRequest adds an entry with no response segment, and NoteResponseSegment fills that
 * id in later. Each sweep removes the objects of entries whose client process has ended, forgets
 * entries whose objects are all gone, then calls RemoveEndedClientsObjects. StartSweeper and
 * StopSweeper share g_xSweeper, whose flag and condition variable end a wait early.
 */
#include "takenrequests.h"

#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "clientobjects.h"
#include "transport_internal.h"
#include "zub/zublog.h"

namespace {

struct XTaken {
  int32_t key;
  int setId;
  int segmentId;   // the request segment
  int responseId;  // -1 until answered
  pid_t client;
};

std::mutex g_hTakenMutex;
std::vector<XTaken> g_vTaken;

// The key is compared as well as the id, so an id now used by an object under another key does not
// count as the request's.
bool SetExists(int id, int32_t key) {
  struct semid_ds ds;
  return zubipc::SetControl(id, IPC_STAT, &ds) == 0 && ds.sem_perm.__key == key;
}

bool SegmentExists(int id, int32_t key) {
  struct shmid_ds ds;
  return id != -1 && shmctl(id, IPC_STAT, &ds) == 0 && ds.shm_perm.__key == key;
}

// True when the request's objects are gone (removed now or before).
bool Settle(const XTaken& t) {
  // Objects are removed only once the client has ended; a live client's entry stays while any of
  // its objects exist. Each call stands left of ||, so every removal runs even after an earlier
  // one succeeded.
  if (zubipc::ProcessEnded(t.client)) {
    bool removed = zubipc::RemoveSegmentOfKey(t.responseId, t.key);
    removed = zubipc::RemoveSegmentOfKey(t.segmentId, t.key) || removed;
    removed = zubipc::RemoveSetOfKey(t.setId, t.key) || removed;
    if (removed)
      ZUBLIB_Log(LOG_INFO, "Server(455.r862): Removed IPC objects of ended client %d : key=0x%x",
                 static_cast<int>(t.client), t.key);
  }
  return !SetExists(t.setId, t.key) && !SegmentExists(t.segmentId, t.key) && !SegmentExists(t.responseId, t.key);
}

struct CSweeper {
  std::mutex hMutex;
  std::condition_variable hWake;
  bool bStop = false;
  std::thread xThread;
};
CSweeper g_xSweeper;

}  // namespace

void zubipc::NoteTakenRequest(int32_t key, int setId, int segmentId, pid_t client) {
  try {
    std::lock_guard<std::mutex> lock(g_hTakenMutex);
    // responseId starts at -1, which SegmentExists counts as gone until NoteResponseSegment sets
    // it.
    g_vTaken.push_back({key, setId, segmentId, -1, client});
  } catch (...) {
    // Out of memory: the start-up sweep of a later daemon is left for these.
  }
}

void zubipc::NoteResponseSegment(int32_t key, int setId, int responseId) {
  std::lock_guard<std::mutex> lock(g_hTakenMutex);
  // Every entry with this key and set gets the id; if none matches, as when NoteTakenRequest
  // dropped it for memory, the list is unchanged.
  for (XTaken& t : g_vTaken)
    if (t.key == key && t.setId == setId) t.responseId = responseId;
}

void zubipc::SweepEndedClients() {
  {
    // Held throughout, so that a response noted meanwhile is not lost; the
    // serving threads hold it only to note.
    std::lock_guard<std::mutex> lock(g_hTakenMutex);
    size_t kept = 0;
    // Compacts in place, keeping order: with three entries where only the second settles, kept
    // ends at 2 and entries 0 and 2 remain.
    for (size_t i = 0; i < g_vTaken.size(); ++i)
      if (!Settle(g_vTaken[i])) g_vTaken[kept++] = g_vTaken[i];
    g_vTaken.resize(kept);
  }
  RemoveEndedClientsObjects();
}

bool zubipc::StartSweeper(int seconds) {
  CSweeper& s = g_xSweeper;
  // Reset so that a sweeper started after StopSweeper runs again instead of ending at once.
  s.bStop = false;
  try {
    s.xThread = std::thread([seconds] {
      CSweeper& w = g_xSweeper;
      std::unique_lock<std::mutex> lock(w.hMutex);
      // wait_for returns true only when bStop is set, which ends the loop; on a time-out it
      // returns false and a sweep runs with hMutex released, so StopSweeper can set the flag
      // meanwhile.
      while (!w.hWake.wait_for(lock, std::chrono::seconds(seconds), [&w] { return w.bStop; })) {
        lock.unlock();
        try {
          SweepEndedClients();
        } catch (...) {
          ZUBLIB_Log(LOG_ERR, "Server(150.r862): IPC clean-up failed.");
        }
        lock.lock();
      }
    });
  } catch (...) {
    return false;
  }
  return true;
}

void zubipc::StopSweeper() {
  CSweeper& s = g_xSweeper;
  // Returns at once when no thread was started or it was already joined, so StopSweeper may follow
  // a failed start or be called twice.
  if (!s.xThread.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(s.hMutex);
    // Set under hMutex so the waiting predicate cannot miss it between its check and the wait.
    s.bStop = true;
  }
  s.hWake.notify_all();
  s.xThread.join();
}
