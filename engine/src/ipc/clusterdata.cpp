// IPC handlers: local programs' requests over the daemon's IPC, queued as work and answered here.
// Message 1 and the cluster record: copies of what the status engine caches.
#include <exception>

#include "ipc/dualname.h"
#include "zub/zuberror.h"
#include "zubeng/errors.h"
#include "zubeng/ipcintake.h"
#include "zubeng/status.h"

extern "C" uint32_t ZUBENG_GetClusterData(_XZUBCLUSTERDATA* data) {
  try {
    return g_cxStatus.GetClusterData(data);
  } catch (std::exception& e) {
    return ZUBENG_TranslateStdException(e, "Cluster(120.r862):");
  }
}
ZUBENG_ALSO_ZUBSDK(GetClusterData, uint32_t, (_XZUBCLUSTERDATA*));

extern "C" uint32_t ZUBENG_GetClusterInfo(_XZUBCLUSTER* cluster) {
  try {
    return g_cxStatus.GetClusterInfo(cluster);
  } catch (std::exception& e) {
    return ZUBENG_TranslateStdException(e, "Cluster(101.r862):");
  }
}
ZUBENG_ALSO_ZUBSDK(GetClusterInfo, uint32_t, (_XZUBCLUSTER*));
