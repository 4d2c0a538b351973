// Migration: moving a resource between clusters, the source's clean-up, and offlines owed to it.
// The clean-up of a source cluster after a resource migrated away from it:
// a rescan of the node's devices with a rebuild of the device database.
#pragma once

#include <cstdint>

#include "zubeng/migration.h"
#include "zubeng/work.h"

class CPostMigrateCleanupWork : public CWork {
 public:
  explicit CPostMigrateCleanupWork(_ECLEANUP_TYPE type) : CWork(50), m_eType(type) {}
  ~CPostMigrateCleanupWork() override;

  const char* Name() const override { return "CPostMigrateCleanupWork"; }
  void Dump(void* context) const override;
  // The scan's result for CLEANUP_RESCAN, 0 for CLEANUP_NONE, 1006 for any
  // other type.
  uint32_t DoWork() override;

 private:
  _ECLEANUP_TYPE m_eType;
};
