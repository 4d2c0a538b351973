// Minimal announcement: the other nodes are not told yet; they still see a
// change at their next hourly refresh. Cache refresh across nodes replaces
// this file.
#include "pending_refresh.h"

#include "zub/zuberror.h"

uint32_t ZUBENG_RefreshCacheOnAllNodes(int, uint32_t, const char*, uint32_t) { return ERR_SUCCESS; }
