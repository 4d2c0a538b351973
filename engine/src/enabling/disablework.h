// Enabling: the work that follows enabling, disabling or resetting resources for the group.
// The work after a disable: for one resource nothing beyond the wait; for
// the whole cluster, clearing the enabled state and the preferred peers of
// every cached resource and refreshing the caches of all nodes.
#pragma once

#include <cstdint>

#include "zub/zubrecords.h"
#include "zubeng/work.h"

class CDisableWork : public CWork {
 public:
  // Throws _EZUBERROR 1006 for a null, empty or longer than 128 characters
  // name.
  explicit CDisableWork(const char* resource);
  // The whole cluster's item (an empty name).
  static CDisableWork* ForCluster();
  ~CDisableWork() override;

  const char* Name() const override { return "CDisableWork"; }
  void Dump(void* context) const override;
  uint32_t DoWork() override;

 private:
  CDisableWork();
  uint32_t DisableCluster();

  char m_szResource[ZUB_NAME_SIZE];
};
