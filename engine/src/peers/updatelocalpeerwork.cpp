#include "peers/updatelocalpeerwork.h"

#include "zub/zuberror.h"
#include "zub/zublog.h"

CUpdateLocalPeerWork::~CUpdateLocalPeerWork() = default;

void CUpdateLocalPeerWork::Dump(void*) const {
  ZUBLIB_Log(LOG_INFO, "UpdateLocalPeerWork(209.r862): Update Local Peer Work\n");
  ZUBLIB_Log(LOG_INFO, "UpdateLocalPeerWork(210.r862): Priority: %d\n", static_cast<int>(priority));
}

// The peer list's upkeep (the cluster object's own peer entry and the
// revision it raises) is not part of the library yet; until it is, the item
// runs and ends without touching the directory.
uint32_t CUpdateLocalPeerWork::DoWork() { return ERR_SUCCESS; }
