// Work queue: the engine's prioritised work items and the threads that run them.
// The two pools of worker threads: started, grown, shrunk, fed with items, and stopped.
#include "zubeng/workqueue.h"

#include <cxxabi.h>
#include <errno.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <exception>
#include <new>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "settings/enginesettings.h"
#include "core/shutdownflag.h"
#include "zub/zublog.h"

CWorkQueue g_cxWorkQueue;

namespace {
// Items of this priority and above run on the normal pool.
constexpr uint32_t kNormalPriority = 50;

// A bad setting is logged once per key and text, not at every read.
std::mutex g_warnMutex;
std::set<std::string> g_warned;

bool FirstWarning(const char* key, const std::string& text) {
  std::lock_guard<std::mutex> lock(g_warnMutex);
  return g_warned.insert(std::string(key) + '\n' + text).second;
}
}  // namespace

CWorkQueue::CWorkQueue()
    : shutdown(false),
      started(false),
      setToRemove(0),
      normalThreads(0),
      priorityThreads(0),
      activePriorityThreads(0) {
  pthread_mutex_init(&mutex, nullptr);
  sem_init(&normalSemaphore, 0, 0);
  sem_init(&prioritySemaphore, 0, 0);
}

CWorkQueue::~CWorkQueue() {
  pthread_mutex_lock(&mutex);
  bool bBusy = !threadList.empty() || !normalWork.Empty() || !priorityWork.Empty();
  pthread_mutex_unlock(&mutex);
  if (bBusy) Deinit();
  sem_destroy(&prioritySemaphore);
  sem_destroy(&normalSemaphore);
  pthread_mutex_destroy(&mutex);
}

// A thread count must be a positive number; anything else (0, a negative or
// non-numeric text, a value beyond 32 bits) would leave a pool without threads
// or ask for billions of them, so the default stands in and the value is logged.
unsigned CWorkQueue::ThreadSetting(const char* key, unsigned nDefault) const {
  std::string text = ZubEng::GetSetting(key);
  const char* p = text.c_str();
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  char* end = nullptr;
  errno = 0;
  unsigned long value = std::strtoul(p, &end, 10);
  if (*p != '-' && end != p && errno == 0 && value > 0 && value <= UINT_MAX) {
    return static_cast<unsigned>(value);
  }
  if (FirstWarning(key, text)) {
    ZUBLIB_Log(LOG_WARNING,
               "WorkQueue(128.r862): Setting %s=\"%s\" is not a positive number, using %u\n", key,
               text.c_str(), nDefault);
  }
  return nDefault;
}

// A plain count, read like every unsigned setting (0 is a valid value).
unsigned CWorkQueue::CountSetting(const char* key) const {
  return static_cast<unsigned>(std::strtoul(ZubEng::GetSetting(key).c_str(), nullptr, 10));
}

bool CWorkQueue::Init() {
  if (pthread_mutex_lock(&mutex) != 0) return false;
  // Deinit is final: a stopped queue does not start again.
  bool bOk = !shutdown.load();
  try {
    unsigned nNormal = ThreadSetting("initialNormalThreads", 3);
    unsigned nPriority = ThreadSetting("initialPriorityThreads", 2);
    for (unsigned i = 0; bOk && i < nNormal; ++i) bOk = StartThread(false);
    for (unsigned i = 0; bOk && i < nPriority; ++i) bOk = StartThread(true);
    started = bOk;
  } catch (std::bad_alloc&) {
    bOk = false;
  }
  pthread_mutex_unlock(&mutex);
  return bOk;
}

// Called with the mutex held, so that a new thread cannot look for its own
// identifier in the list before it is there. The list entry exists before
// the thread does: no thread runs unlisted when memory runs out.
bool CWorkQueue::StartThread(bool bPriority) {
  threadList.push_back(pthread_t());
  if (pthread_create(&threadList.back(), nullptr,
                     bPriority ? PriorityWorkQueueProc : NormalWorkQueueProc, this) != 0) {
    threadList.pop_back();
    return false;
  }
  if (bPriority) {
    ++priorityThreads;
  } else {
    ++normalThreads;
  }
  return true;
}

bool CWorkQueue::AddWork(CWork* work) {
  if (!work) return false;
  if (pthread_mutex_lock(&mutex) != 0) return false;
  bool bAccepted = false;
  try {
    if (!shutdown.load()) {
      bAccepted = work->priority >= kNormalPriority ? AddNormalWork(work) : AddPriorityWork(work);
    }
  } catch (std::bad_alloc&) {
    bAccepted = false;  // refused: the item stays the caller's
  }
  pthread_mutex_unlock(&mutex);
  return bAccepted;
}

unsigned CWorkQueue::PriorityItems() const {
  if (pthread_mutex_lock(&mutex) != 0) return 0;
  const unsigned items = static_cast<unsigned>(priorityWork.Size()) + activePriorityThreads;
  pthread_mutex_unlock(&mutex);
  return items;
}

bool CWorkQueue::AddNormalWork(CWork* work) {
  normalWork.Push(work);
  sem_post(&normalSemaphore);
  return true;
}

bool CWorkQueue::AddPriorityWork(CWork* work) {
  if (activePriorityThreads < priorityThreads) {
    RetireIdlePriorityThread();
  } else if (started && priorityThreads < ThreadSetting("maximumPriorityThreads", 20)) {
    // Every priority thread is busy: urgent work must not wait behind them.
    // A queue not yet started keeps its items, as the normal pool does.
    if (!StartThread(true)) return false;
  } else {
    RetireIdlePriorityThread();
  }
  priorityWork.Push(work);
  sem_post(&prioritySemaphore);
  return true;
}

// Retires one priority thread when enough of them are idle and more than the
// minimum run. The idle count is taken as 0 whenever the busy count has
// caught up with (or, right after a retirement, passed) the thread count.
bool CWorkQueue::RetireIdlePriorityThread() {
  unsigned nIdle =
      priorityThreads > activePriorityThreads ? priorityThreads - activePriorityThreads : 0;
  if (nIdle >= CountSetting("idlePriorityThreshold") &&
      priorityThreads > ThreadSetting("minimumPriorityThreads", 2)) {
    KillPriorityThread();
    return true;
  }
  return false;
}

void CWorkQueue::KillPriorityThread() {
  ++setToRemove;
  --priorityThreads;
  sem_post(&prioritySemaphore);
}

void* CWorkQueue::NormalWorkQueueProc(void* queue) {
  return RunWorker(static_cast<CWorkQueue*>(queue), false);
}

void* CWorkQueue::PriorityWorkQueueProc(void* queue) {
  return RunWorker(static_cast<CWorkQueue*>(queue), true);
}

// Thread entry: no exception leaves a worker thread. A thread cancellation is
// the only unwinding that passes, as the runtime requires.
void* CWorkQueue::RunWorker(CWorkQueue* queue, bool bPriority) {
  pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
  try {
    queue->WorkQueue(bPriority);
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (std::exception& e) {
    ZUBLIB_Log(LOG_ERR, "WorkQueue(402.r862): Worker thread ended by an exception: %s\n", e.what());
    ZubEng::RequestShutdown();
  } catch (...) {
    ZUBLIB_Log(LOG_ERR, "WorkQueue(406.r862): Worker thread ended by an unknown exception\n");
    ZubEng::RequestShutdown();
  }
  return nullptr;
}

void CWorkQueue::WorkQueue(bool bPriority) {
  sem_t* semaphore = bPriority ? &prioritySemaphore : &normalSemaphore;
  CWorkList& list = bPriority ? priorityWork : normalWork;
  for (;;) {
    // The wait is the only place where the thread may be cancelled: never
    // while it holds the mutex or runs an item.
    pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr);
    int rc;
    do {
      rc = sem_wait(semaphore);
    } while (rc != 0 && errno == EINTR);
    pthread_testcancel();
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);

    if (shutdown.load()) return;  // Deinit joins the thread
    if (pthread_mutex_lock(&mutex) != 0) {
      sem_post(semaphore);  // the wake-up stays for a thread that can serve it
      continue;
    }
    if (bPriority && setToRemove != 0) {
      // Deinit may have copied the thread list already: then it joins this
      // thread, which must stay joinable and listed.
      if (shutdown.load()) {
        pthread_mutex_unlock(&mutex);
        return;
      }
      --setToRemove;
      pthread_t self = pthread_self();
      pthread_detach(self);
      for (auto it = threadList.begin(); it != threadList.end(); ++it) {
        if (pthread_equal(*it, self)) {
          threadList.erase(it);
          break;
        }
      }
      pthread_mutex_unlock(&mutex);
      return;
    }
    CWork* work = list.Take();
    if (bPriority && work) ++activePriorityThreads;
    pthread_mutex_unlock(&mutex);
    if (!work) continue;

    if (!RunItem(work)) {
      LeavePool(bPriority);
      return;
    }
    if (bPriority && pthread_mutex_lock(&mutex) == 0) {
      if (activePriorityThreads > 0) --activePriorityThreads;
      pthread_mutex_unlock(&mutex);
    }
  }
}

// Runs one item outside the mutex. An exception from the item ends this
// worker thread in order and asks the daemon to shut down; the item is still
// destroyed. Returns false in that case.
bool CWorkQueue::RunItem(CWork* work) {
  const char* name = "?";
  bool bRan = false;
  try {
    name = work->Name();
    work->DoWork();
    bRan = true;
    work->Destroy(false);
    return true;
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (std::exception& e) {
    ZUBLIB_Log(LOG_ERR, "WorkQueue(367.r862): Work item \"%s\" (%p) threw an exception: %s\n",
               name, static_cast<void*>(work), e.what());
  } catch (...) {
    ZUBLIB_Log(LOG_ERR, "WorkQueue(371.r862): Work item \"%s\" (%p) threw an unknown exception\n",
               name, static_cast<void*>(work));
  }
  // An item whose DoWork threw is still destroyed; one whose Destroy threw
  // is left alone, its state is unknown.
  if (!bRan) {
    try {
      work->Destroy(false);
    } catch (...) {
      ZUBLIB_Log(LOG_ERR, "WorkQueue(377.r862): Destroying work item %p failed\n",
                 static_cast<void*>(work));
    }
  }
  ZubEng::RequestShutdown();
  return false;
}

// A thread that ends on an exception leaves its pool's counts; it stays in
// the thread list so that Deinit joins it.
void CWorkQueue::LeavePool(bool bPriority) {
  if (pthread_mutex_lock(&mutex) != 0) return;
  if (bPriority) {
    if (activePriorityThreads > 0) --activePriorityThreads;
    if (priorityThreads > 0) --priorityThreads;
  } else if (normalThreads > 0) {
    --normalThreads;
  }
  pthread_mutex_unlock(&mutex);
}

bool CWorkQueue::Deinit() {
  // Copy the list under the mutex: a retiring thread takes itself off it
  // under the same mutex, and one that finds the flag set stays to be joined.
  std::vector<pthread_t> threads;
  bool bLocked = pthread_mutex_lock(&mutex) == 0;
  shutdown.store(true);
  threads.assign(threadList.begin(), threadList.end());
  if (bLocked) pthread_mutex_unlock(&mutex);

  // Wake every thread, whatever happened to the lock: each wake-up of a
  // stopped queue ends the thread that receives it.
  for (size_t i = 0; i < threads.size(); ++i) {
    sem_post(&normalSemaphore);
    sem_post(&prioritySemaphore);
  }
  for (pthread_t thread : threads) pthread_join(thread, nullptr);

  std::vector<CWork*> normalItems, priorityItems;
  bLocked = pthread_mutex_lock(&mutex) == 0;
  threadList.clear();
  normalThreads = 0;
  priorityThreads = 0;
  activePriorityThreads = 0;
  setToRemove = 0;
  normalItems = normalWork.TakeAll();
  priorityItems = priorityWork.TakeAll();
  if (bLocked) pthread_mutex_unlock(&mutex);

  for (CWork* work : normalItems) work->Destroy(true);
  for (CWork* work : priorityItems) work->Destroy(true);
  return true;
}

void CWorkQueue::Dump(void* context) const {
  if (pthread_mutex_lock(&mutex) != 0) return;
  ZUBLIB_Log(LOG_INFO, "WorkQueue(496.r862): Shutdown: %hd, Thread Queue: %p\n",
             static_cast<short>(shutdown.load()), static_cast<const void*>(&threadList));
  ZUBLIB_Log(LOG_INFO, "WorkQueue(501.r862): Thread Count: %u, Normal Threads: %u\n",
             static_cast<unsigned>(threadList.size()), normalThreads);
  ZUBLIB_Log(LOG_INFO, "WorkQueue(507.r862): Priority Threads: %u, Active: %u, Set To Remove: %u\n",
             priorityThreads, activePriorityThreads, setToRemove);
  ZUBLIB_Log(LOG_INFO, "WorkQueue(512.r862): Normal Work Queue(%p) - Number Of Items: %u\n",
             static_cast<const void*>(&normalWork), static_cast<unsigned>(normalWork.Size()));
  ZUBLIB_Log(LOG_INFO, "WorkQueue(517.r862): Priority Work Queue(%p) - Number of Items: %u\n",
             static_cast<const void*>(&priorityWork), static_cast<unsigned>(priorityWork.Size()));
  if (!normalWork.Empty()) {
    ZUBLIB_Log(LOG_INFO, "WorkQueue(522.r862): Dumping Normal Work Items:\n");
    for (CWork* work : normalWork.Items()) {
      ZUBLIB_Log(LOG_INFO, "WorkQueue(534.r862): Dump of object \"%s\" (%p)\n", work->Name(),
                 static_cast<void*>(work));
      work->Dump(context);
    }
  }
  if (!priorityWork.Empty()) {
    ZUBLIB_Log(LOG_INFO, "WorkQueue(544.r862): Dumping Priority Work Items:\n");
    for (CWork* work : priorityWork.Items()) {
      ZUBLIB_Log(LOG_INFO, "WorkQueue(556.r862): Dump of object \"%s\" (%p)\n", work->Name(),
                 static_cast<void*>(work));
      work->Dump(context);
    }
  }
  pthread_mutex_unlock(&mutex);
}
