// Migration: moving a resource between clusters, the source's clean-up, and offlines owed to it.
// The owed offline of one resource at the cluster that a migration could not
// reach (see zubeng/migration.h): the source's offline, the wait for it and
// its clean-up, as a migration does them, once the source is back.
#pragma once

#include "migratework.h"

class CHealWork : public CMigrateWork {
 public:
  CHealWork(const char* resource, const char* source, const char* destination);
  ~CHealWork() override;

  const char* Name() const override { return "CHealWork"; }
  void Dump(void* context) const override;
  uint32_t DoWork() override;

 private:
  // The attempt; how it ended.
  int Heal();
};
