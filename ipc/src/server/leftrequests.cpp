// Requests left in the global objects of a daemon that ended without
// removing them (killed): nobody reads them any more, and a starting daemon
// would otherwise remove them unanswered, leaving each client to its whole
// time-out.
#include <sys/ipc.h>
#include <sys/sem.h>

#include "transport_internal.h"
#include "zub/zuberror.h"
#include "zub/zubipcserver.h"
#include "zub/zubipctransport.h"
#include "zub/zublog.h"

uint32_t ZUBIPC_RefuseLeftRequests(uint32_t status) {
  // A server's own objects are served, not left.
  if (g_xIpcKey < 1 || zubipc::OwnGlobalSet() != -1) return ERR_SUCCESS;
  // The set first: from here on a client's post fails at once, so nothing
  // can be put into a slot after the slots were read.
  if (ZUBIPC_IsSemaphoreSetCreated(g_xIpcKey)) ZUBIPC_DeleteSemaphoreSet(g_xIpcKey);
  if (!ZUBIPC_IsSegmentCreated(g_xIpcKey)) return ERR_SUCCESS;
  XZUBIPCREQUESTMSG left[ZUBIPC_CHANNELS] = {};
  for (int channel = 0; channel < ZUBIPC_CHANNELS; ++channel)
    if (zubipc::ReadSlot(channel, &left[channel]) != ERR_SUCCESS) left[channel] = XZUBIPCREQUESTMSG{};
  zubipc::ForgetSlots();
  ZUBIPC_DeleteSegment(g_xIpcKey);
  uint32_t e = ERR_SUCCESS;
  for (const XZUBIPCREQUESTMSG& msg : left) {
    // A slot keeps the last request it carried, answered or not: only a
    // client still waiting (its set still there) is answered.
    if (msg.nKey == 0 || msg.nKey == g_xIpcKey || semget(msg.nKey, 0, 0) == -1) continue;
    if (ZUBIPC_RejectRequest(&msg, status) != ERR_SUCCESS) {
      e = ERR_UNKNOWN;
      continue;
    }
    ZUBLIB_Log(LOG_NOTICE,
               "Server(157.r862): Refused IPC request (msgid: %u) left for a daemon that ended: this daemon is "
               "starting and not ready yet (status %u) : key=0x%x",
               msg.dwMsgId, status, msg.nKey);
  }
  return e;
}
