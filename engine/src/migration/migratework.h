// One resource's migration: offline at the source, online at the
// destination, then the source's clean-up. A side that is this cluster is
// handled through the local cluster services while this node is the master
// node, every other side through the peer's object manager.
#pragma once

#include <cstdint>

#include "zub/zubrecords.h"
#include "zubcim/client.h"
#include "zubeng/work.h"

class CStatusClock;

class CMigrateWork : public CWork {
 public:
  // Holds a copy of the resolved request.
  explicit CMigrateWork(const _XZUBMIGRATEDATA* request);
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

 private:
  uint32_t Migrate();
  uint32_t Offline(ZubCim::ClientRef& source);
  uint32_t Online(const ZubCim::ClientRef& destination);
  void Cleanup(const ZubCim::ClientRef& source);
  // One look at the resource: true when the wait is over, with its result.
  bool PollPeer(int mustBeSecondary, const ZubCim::ClientRef& client, uint32_t* result);
  bool PollLocal(int mustBeSecondary, uint32_t* result);
  bool CheckState(int state, int mustBeSecondary, bool peer, uint32_t* result);
  // Sleeps `seconds` of the clock; false when the work was cancelled.
  bool Pause(unsigned seconds);
  bool Local(const char* cluster) const;

  _XZUBMIGRATEDATA m_xData;
};
