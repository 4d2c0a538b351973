// Cluster: registration with the cluster services, this node's membership, and their events.
// Queueing the work a node does each time it becomes its cluster's master node.
#include <exception>

#include "peers/updatelocalpeerwork.h"
#include "zub/zuberror.h"
#include "zubeng/errors.h"
#include "zubeng/registration.h"
#include "zubeng/workqueue.h"

uint32_t ZUBENG_ScheduleNewMasterWork() {
  try {
    CWork* work = new CUpdateLocalPeerWork();
    if (g_cxWorkQueue.AddWork(work)) return ERR_SUCCESS;
    work->Destroy(true);
    return ERR_UNKNOWN;
  } catch (std::exception& e) {
    return ZUBENG_TranslateStdException(e, "Master(566.r862):");
  }
}
