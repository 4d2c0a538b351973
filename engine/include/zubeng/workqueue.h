// The engine's work queue: two pools of worker threads that run work items.
//
// Items below priority 50 go to the priority pool, which grows while all its
// threads are busy (up to "maximumPriorityThreads") and shrinks when
// "idlePriorityThreshold" of them are idle (down to "minimumPriorityThreads");
// the normal pool has a fixed number of threads ("initialNormalThreads").
// The settings are read at every use.
#pragma once

#include <pthread.h>
#include <semaphore.h>

#include <atomic>
#include <cstdint>
#include <list>

#include "zubeng/polymorph.h"
#include "zubeng/work.h"
#include "zubeng/worklist.h"

class CWorkQueue : public CPolymorph {
 public:
  CWorkQueue();
  ~CWorkQueue() override;
  CWorkQueue(const CWorkQueue&) = delete;
  CWorkQueue& operator=(const CWorkQueue&) = delete;

  const char* Name() const override { return "CWorkQueue"; }
  void Dump(void* context) const override;

  // Starts the normal threads, then the priority threads; false when a
  // thread cannot be created (those started keep running until Deinit).
  bool Init();
  // Queues an item. False when work is null, the mutex cannot be taken, the
  // queue is shutting down, or the priority pool had to grow and could not:
  // a refused item stays the caller's. An accepted item belongs to the queue.
  bool AddWork(CWork* work);
  // Stops and joins every thread and destroys the items still queued
  // (Destroy(true)) without running them. Final: AddWork refuses from then on.
  bool Deinit();

  // True once Deinit has begun.
  bool IsShuttingDown() const { return shutdown.load(std::memory_order_acquire); }
  // Priority items queued or running (until each is destroyed): a test that
  // lets one thread of the engine run at a time waits on it.
  unsigned PriorityItems() const;

  static void* NormalWorkQueueProc(void* queue);
  static void* PriorityWorkQueueProc(void* queue);

 private:
  bool StartThread(bool bPriority);
  bool AddNormalWork(CWork* work);
  bool AddPriorityWork(CWork* work);
  void KillPriorityThread();
  bool RetireIdlePriorityThread();
  void WorkQueue(bool bPriority);
  bool RunItem(CWork* work);
  void LeavePool(bool bPriority);
  unsigned ThreadSetting(const char* key, unsigned nDefault) const;
  unsigned CountSetting(const char* key) const;
  static void* RunWorker(CWorkQueue* queue, bool bPriority);

  mutable pthread_mutex_t mutex;
  std::list<pthread_t> threadList;
  std::atomic<bool> shutdown;
  bool started;  // Init ran: items may start threads of their own
  uint32_t setToRemove;
  sem_t normalSemaphore;
  CWorkList normalWork;
  uint32_t normalThreads;
  sem_t prioritySemaphore;
  CWorkList priorityWork;
  uint32_t priorityThreads;
  uint32_t activePriorityThreads;
};

// The engine's single work queue.
extern CWorkQueue g_cxWorkQueue;
