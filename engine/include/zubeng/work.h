// Base of every work item that runs on the engine's work queue.
#pragma once

#include <cstdint>

#include "zubeng/polymorph.h"

class CWork : public CPolymorph {
 public:
  explicit CWork(uint32_t nPriority = 50) : priority(nPriority) {}
  ~CWork() override;

  // Runs the item on a worker thread; the queue ignores the status code.
  virtual uint32_t DoWork() = 0;
  // Ends the item's life: bDiscarded is false after DoWork ran and true when
  // the queue drops the item unrun at shutdown. The base version deletes it.
  virtual void Destroy(bool bDiscarded);
  // True once the engine's work queue has begun to shut down; long items poll it.
  virtual bool IsWorkCancelled() const;

  bool operator<(const CWork& other) const { return priority < other.priority; }

  // A smaller number runs earlier; items below 50 go to the priority pool.
  // Waiting lowers it by one at every take from the item's pool.
  uint32_t priority;
};
