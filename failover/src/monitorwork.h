// Starts or stops the health monitor programs of a cluster record on a
// worker thread; the jobs run strictly in the order their items were made.
// An item hands its job to the order list; whichever item's thread gets
// the run lock runs every listed job in turn, so no worker thread waits for
// another item's turn and queueing never waits for programs.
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
  _XZUBCLUSTER* cluster;  // the job's copy (owned by the list once made)
  int32_t number;

  struct XJob {
    ETYPE type;
    _XZUBCLUSTER* cluster;  // owned
    int32_t number;
  };
  static std::list<XJob> g_cxOrderList;
  // Guards the list only: held for list operations, never while programs run.
  static CZubMutex g_cxWorkMutex;
  // Held while monitors start or stop: one job at a time.
  static CZubMutex g_cxRunMutex;
  static int32_t g_nCount;

  // Runs the listed jobs in order until the list is empty; the caller
  // holds g_cxRunMutex.
  static void RunListed();

 private:
  // Runs listed jobs while no other thread does; false when another
  // thread was running them (and so takes this item's job too).
  static bool RunJobs();
  bool m_bHandedOver = false;  // DoWork began: the job is the list's to run
};
