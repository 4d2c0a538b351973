// Enabling: the work that follows enabling, disabling or resetting resources for the group.
// Resetting every enabled resource of the cluster to offline and secondary.
#pragma once

#include <cstdint>

#include "zubeng/work.h"

class CResetResourcesWork : public CWork {
 public:
  CResetResourcesWork() : CWork(50) {}
  ~CResetResourcesWork() override;

  const char* Name() const override { return "CResetResourcesWork"; }
  void Dump(void* context) const override;
  // Queues the offline of every enabled resource: 0, or the last failure
  // (1030 for a busy resource); the other resources are still taken.
  uint32_t DoWork() override;
};
