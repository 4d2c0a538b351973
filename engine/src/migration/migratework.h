// Migration: moving a resource between clusters, the source's clean-up, and offlines owed to it.
// One resource's migration: offline at the source, online at the
// destination, then the source's clean-up. A side that is this cluster is
// handled through the local cluster services while this node is the master
// node, every other side through the peer's object manager.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zub/zubrecords.h"
#include "zubcim/client.h"
#include "zubeng/work.h"

class CStatusClock;

class CMigrateWork : public CWork {
 public:
  // Holds a copy of the resolved request. `unreachableSource`: the source
  // that resolving cleared because it could not be reached; once the
  // resource runs at the destination that cluster owes its offline.
  explicit CMigrateWork(const _XZUBMIGRATEDATA* request, const char* unreachableSource = "");
  ~CMigrateWork() override;

  const char* Name() const override { return "CMigrateWork"; }
  void Dump(void* context) const override;
  uint32_t DoWork() override;

  // Waits until the resource is no longer busy here (no client) or on the
  // peer of `client`, polling every 10 seconds. Once idle, an offline
  // (mustBeSecondary 1) must have left it secondary and an online
  // (mustBeSecondary 0) primary there, else 1000. 1029 at the first poll at
  // or after `timeout` seconds (0: the default of 300); 1000 when the work
  // is cancelled meanwhile.
  uint32_t BusyWait(unsigned timeout, int mustBeSecondary, const ZubCim::ClientRef& client);

  const _XZUBMIGRATEDATA& Request() const { return m_xData; }

  // The clock of the waits (null: the system's). Tests only, while no
  // migration runs.
  static void SetClock(CStatusClock* clock);

 protected:
  // The offline at the source (this cluster while this node is the master,
  // else through `source`, which it connects) and the wait for it.
  uint32_t Offline(ZubCim::ClientRef& source);
  // Asks the source to clean up; the outcome is not looked at.
  void Cleanup(const ZubCim::ClientRef& source);
  // The resource's state (0 primary, 1 secondary) and busy flag at a peer
  // (through `client`) or, without one, in this cluster's cache: false when
  // they cannot be read.
  bool StateAt(const ZubCim::ClientRef& client, int* state, bool* busy);
  bool Local(const char* cluster) const;
  // This cluster, its peers and the resource's preferred peers.
  std::vector<std::string> GroupClusters() const;

 private:
  uint32_t Migrate();
  // Connects `client` to the migration's `side` ("source", "destination"),
  // cluster `cluster`; a failure is logged with the caller's line id.
  uint32_t Connect(const char* cluster, const char* side, int line, ZubCim::ClientRef& client);
  // The online through `client` (a peer), or here without one, and the wait
  // for it.
  uint32_t Online(const char* node, const ZubCim::ClientRef& client);
  // A resource that another reachable cluster (neither source nor
  // destination) reports primary goes online there instead: a no-op where
  // it runs, and never a second copy (a cluster cut off, back with the copy
  // it kept, may ask to move it).
  void RunningElsewhere(ZubCim::ClientRef& destination);
  // After a failed online at the destination: back online at the source,
  // unless the destination may still run it.
  void FallBack(const ZubCim::ClientRef& destination, const ZubCim::ClientRef& source);
  // Null once the destination has shown the resource neither primary nor
  // busy twice, a takeover's pause apart; else why it may still run there
  // ("primary", "busy", "unreadable").
  const char* DestinationQuiet(const ZubCim::ClientRef& destination);
  // One look at the resource: true when the wait is over, with its result.
  bool PollPeer(int mustBeSecondary, const ZubCim::ClientRef& client, uint32_t* result);
  bool PollLocal(int mustBeSecondary, uint32_t* result);
  bool CheckState(int state, int mustBeSecondary, bool peer, uint32_t* result);
  // Sleeps `seconds` of the clock; false when the work was cancelled.
  bool Pause(unsigned seconds);

  _XZUBMIGRATEDATA m_xData;
  char m_szUnreachable[ZUB_NAME_SIZE];
};
