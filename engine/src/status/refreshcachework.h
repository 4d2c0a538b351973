// Status engine: the node's cache of cluster, resource and peer records, and how it is kept current.
// The announcement of a changed cluster or resource object to the other
// nodes of the cluster, as a work item.
//
// A burst of announcements must not park one worker thread each: they wait
// in a line of their own instead, in the order they were made, and the
// first item that runs serves the whole line, one command at a time with a
// pause of a second before each. Every other item finds the line served and
// ends at once.
#pragma once

#include <cstdint>

#include "status/refreshtarget.h"
#include "zubeng/work.h"

class CRefreshCacheWork : public CWork {
 public:
  CRefreshCacheWork(int cluster, uint32_t clusterRevision, const char* resource,
                    uint32_t resourceRevision);
  ~CRefreshCacheWork() override;

  const char* Name() const override { return "CRefreshCacheWork"; }
  void Dump(void* context) const override;
  uint32_t DoWork() override;

  XRefreshTarget m_xTarget;
};
