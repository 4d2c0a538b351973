// IPC handlers: local programs' requests over the daemon's IPC, queued as work and answered here.
// The consumer threads of the IPC server: each takes the requests of its
// channel and queues them as work items; the workers serve them.
#include <time.h>

#include <new>

#include "ipc/ipcexecutework.h"
#include "core/shutdownflag.h"
#include "zub/zuberror.h"
#include "zub/zubipcserver.h"
#include "zub/zubipctransport.h"
#include "zub/zublog.h"
#include "zub/zubtrace.h"
#include "zubeng/ipcintake.h"
#include "zubeng/workqueue.h"

namespace {

// A channel that cannot be read (its set removed under the daemon, for
// example) is tried again after a moment instead of in a tight loop.
void PauseAfterReadFailure() {
  struct timespec pause = {0, 100 * 1000 * 1000};
  nanosleep(&pause, nullptr);
}

}  // namespace

// Cancellation: the IPC server cancels this thread at shutdown, and it can
// be cancelled only inside its wait for the next request, so it never stops
// holding a lock of the engine.
extern "C" void ZUBENG_IpcConsumer(long channel) {
  for (;;) {
    XZUBIPCREQUESTMSG msg;
    if (ZUBIPC_ReadRequestMsg(&msg, static_cast<int>(channel)) != ERR_SUCCESS) {
      ZUBLIB_Log(LOG_ERR, "IpcConsumer(108.r862): Problem reading request message : id(%ld)",
                 channel);
      PauseAfterReadFailure();
      continue;
    }
    // Answered at once: the client of another version learns why.
    if (msg.dwVersion != ZUBIPC_PROTOCOL_VERSION) {
      ZUBLIB_Log(LOG_ERR, "IpcConsumer(103.r862): Problem handling ipc request : %d",
                 ERR_INVALID_VERSION);
      ZUBIPC_RejectRequest(&msg, ERR_INVALID_VERSION);
      continue;
    }
    CIpcExecuteWork* work = nullptr;
    try {
      work = new CIpcExecuteWork(msg);
    } catch (std::bad_alloc&) {
      // No memory for one small item: the daemon cannot go on serving.
      ZUBLIB_Log(LOG_ERR, "IpcConsumer(97.r862): Problem handling ipc request : %d", ERR_NO_MEMORY);
      ZUBIPC_RejectRequest(&msg, ERR_NO_MEMORY);
      ZubEng::RequestShutdown();
      return;
    }
    if (g_nLogLevel > 0)
      ZUBLIB_Log(LOG_DEBUG, "IpcConsumer(88.r862): New IPC Consumer work %p : id(%ld)",
                 static_cast<void*>(work), channel);
    if (!g_cxWorkQueue.AddWork(work)) {
      work->SetRefusal(ERR_LOCK);
      work->Destroy(true);  // answers the client with the refusal
      ZUBLIB_Log(LOG_ERR, "IpcConsumer(103.r862): Problem handling ipc request : %d", ERR_LOCK);
    }
  }
}
