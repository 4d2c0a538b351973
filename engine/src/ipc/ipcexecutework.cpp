// IPC handlers: local programs' requests over the daemon's IPC, queued as work and answered here.
// The IPC request work item: served by its worker, refused when it goes unserved.
#include "ipc/ipcexecutework.h"

#include "zub/zuberror.h"
#include "zub/zubipcserver.h"
#include "zub/zublog.h"
#include "zub/zubtrace.h"

CIpcExecuteWork::CIpcExecuteWork(const XZUBIPCREQUESTMSG& message)
    : CWork(message.dwMsgId == IPC_VFS_REQUEST ? kVfsPriority : kRequestPriority),
      m_xMsg(message),
      m_dwRefusal(ERR_LOCK) {}

// ZUBIPC_RejectRequest touches only a request whose objects are still the
// client's, so a client that gave up meanwhile loses nothing.
CIpcExecuteWork::~CIpcExecuteWork() {
  if (!m_bServed && !m_bAttempted) ZUBIPC_RejectRequest(&m_xMsg, m_dwRefusal);
}

void CIpcExecuteWork::Dump(void*) const {
  ZUBLIB_Log(LOG_INFO, "IpcExecuteWork(109.r862): IPC Exceute Work - Msg: %p\n",
             static_cast<const void*>(&m_xMsg));
  ZUBLIB_Log(LOG_INFO, "IpcExecuteWork(113.r862): Protocol Version: %u, Message ID: %u\n",
             m_xMsg.dwVersion, m_xMsg.dwMsgId);
  ZUBLIB_Log(LOG_INFO, "IpcExecuteWork(118.r862): Message Size: %u, Key: 0x%x\n",
             static_cast<unsigned>(m_xMsg.qwSize), static_cast<unsigned>(m_xMsg.nKey));
  ZUBLIB_Log(LOG_INFO, "IpcExecuteWork(120.r862): Priority: %d\n", static_cast<int>(priority));
}

uint32_t CIpcExecuteWork::DoWork() {
  m_bAttempted = true;
  const uint32_t eErr = ZUBIPC_ExecuteIPC(&m_xMsg);
  if (ZUB_CHECK("IpcExecuteWork(87.r862):", ERR_SUCCESS == eErr)) m_bServed = 1;
  return eErr;
}
