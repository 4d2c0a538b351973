// Status engine: the node's cache of cluster, resource and peer records, and how it is kept current.
// A refresh announced to this node by another one, as a work item: it
// re-reads the named cluster and resource objects into the status engine.
#pragma once

#include <cstdint>

#include "status/refreshtarget.h"
#include "zubeng/work.h"

class CLocalRefreshWork : public CWork {
 public:
  CLocalRefreshWork(int cluster, int clusterRevision, const char* resource, int resourceRevision);
  ~CLocalRefreshWork() override;

  const char* Name() const override { return "CLocalRefreshWork"; }
  void Dump(void* context) const override;
  uint32_t DoWork() override;

  XRefreshTarget m_xTarget;
};
