// The work a node does once each time it becomes its cluster's master node:
// keep the cluster's own entry in its peer list current.
#pragma once

#include <cstdint>

#include "zubeng/work.h"

class CUpdateLocalPeerWork : public CWork {
 public:
  CUpdateLocalPeerWork() : CWork(50) {}
  ~CUpdateLocalPeerWork() override;

  const char* Name() const override { return "CUpdateLocalPeerWork"; }
  void Dump(void* context) const override;
  uint32_t DoWork() override;
};
