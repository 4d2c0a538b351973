// Migration: moving a resource between clusters, the source's clean-up, and offlines owed to it.
// The owed offline of one resource at the cluster that a migration could not
// reach (see zubeng/migration.h): the source's offline, the wait for it and
// its clean-up, as a migration does them, once the source is back and the
// resource, read live in every cluster, runs elsewhere.
#pragma once

#include <string>
#include <vector>

#include "healdecision.h"
#include "migratework.h"

class CHealWork : public CMigrateWork {
 public:
  // `generation`: the debt's as it was when the work was asked for.
  CHealWork(const char* resource, const char* source, const char* destination, unsigned generation);
  ~CHealWork() override;

  const char* Name() const override { return "CHealWork"; }
  void Dump(void* context) const override;
  uint32_t DoWork() override;

 private:
  // The attempt; how it ended.
  int Heal();
  // Takes this cluster's (`own`) copy offline; how it ended.
  int Yield(const char* own, const std::string& why);
  // Every cluster of the group as read now through ZubMig::Ops().
  std::vector<ZubMig::XHealPlace> ReadPlaces();

  unsigned m_uGeneration;
};
