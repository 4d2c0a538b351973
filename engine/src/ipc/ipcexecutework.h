// IPC handlers: local programs' requests over the daemon's IPC, queued as work and answered here.
// One IPC request taken from a channel, as a work item: its worker asks the
// IPC server to serve it.
//
// A request that is never served (the queue refuses the item, or drops it
// at shutdown) is answered with an error when the item goes, so its client
// wakes at once instead of sitting out its time-out.
#pragma once

#include <cstdint>

#include "zub/zubipcmsg.h"
#include "zubeng/work.h"

class CIpcExecuteWork : public CWork {
 public:
  // Control-file requests (message 6) run before every other request.
  static constexpr uint32_t kVfsPriority = 10;
  static constexpr uint32_t kRequestPriority = 20;

  explicit CIpcExecuteWork(const XZUBIPCREQUESTMSG& message);
  ~CIpcExecuteWork() override;

  const char* Name() const override { return "CIpcExecuteWork"; }
  void Dump(void* context) const override;
  uint32_t DoWork() override;

  // The status an unserved request is answered with (1013 unless set).
  void SetRefusal(uint32_t status) { m_dwRefusal = status; }

  XZUBIPCREQUESTMSG m_xMsg;
  uint8_t m_bServed = 0;  // the client got its answer

 private:
  // The IPC server was asked to serve it: whatever the outcome, the server
  // has answered or woken the client itself.
  bool m_bAttempted = false;
  uint32_t m_dwRefusal;
};
