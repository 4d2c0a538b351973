// Starts or stops the health monitor programs of a cluster record on a
// worker thread; the items run strictly in the order they were made.
#pragma once

#include <cstdint>
#include <list>

#include "zub/zubrecords.h"
#include "zubeng/work.h"
#include "zubeng/zubmutex.h"

class CAfMonitorWork : public CWork {
 public:
  enum ETYPE { STOP = 0, START = 1 };
  // Takes ownership of the cluster copy.
  CAfMonitorWork(ETYPE type, _XZUBCLUSTER* cluster);
  ~CAfMonitorWork() override;
  const char* Name() const override { return "CAfMonitorWork"; }
  void Dump(void* context) const override;
  uint32_t DoWork() override;

  ETYPE type;
  _XZUBCLUSTER* cluster;
  int32_t number;

  static std::list<CAfMonitorWork*> g_cxOrderList;
  // Guards the list and is held while monitors start or stop.
  static CZubMutex g_cxWorkMutex;
  static int32_t g_nCount;
};
