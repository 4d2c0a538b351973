// Peers: the connections to the peer clusters, their credentials and their status queries.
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
  // Writes the cluster's own peer entry at the cluster's current address
  // (adding it when there is none; an address given as a host name stays)
  // and raises the cluster object's revision, then has every node re-read
  // the object. Only for a cluster enabled for the group.
  uint32_t DoWork() override;
};
