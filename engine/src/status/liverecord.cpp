// Status engine: the node's cache of cluster, resource and peer records, and how it is kept current.
// The records of this cluster's resources brought in line with what its
// cluster services run: after an offline or online whose record was lost,
// and at every refresh on the master node.
#include <string.h>

#include <string>
#include <vector>

#include "statusinternal.h"
#include "zub/zuberror.h"
#include "zub/zubrecordops.h"
#include "zubeng/registration.h"
#include "zubeng/vekhandle.h"

using namespace ZubStatus;

uint32_t ZUBENG_RecordLivePlace(const char* resource, bool running) {
  if (!resource) return ERR_INVALID_PARAMETER;
  _XZUBRESOURCESTATUS* status = ZUBLIB_AllocResourceStatus();
  if (!status) return ERR_NO_MEMORY;
  uint32_t rc = g_cxStatus.GetResourceData(resource, status);
  const bool primary = rc == ERR_SUCCESS && status->dwState == RES_PRIMARY;
  const std::string own = ClusterName();
  const bool here = primary && SameName(status->szLocation, own.c_str());
  ZUBLIB_FreeResourceStatus(status, 1);
  if (rc != ERR_SUCCESS || running == here) return rc;
  if (running) {
    ZUBLIB_Log(LOG_NOTICE, "Status(610.r862): Resource %s runs at this cluster's services but is not recorded primary "
               "here: recording it primary.", resource);
    rc = g_cxStatus.UpdateResourceState(resource, own.c_str(), RES_PRIMARY);
  } else {
    if (!primary) return ERR_SUCCESS;
    ZUBLIB_Log(LOG_NOTICE, "Status(612.r862): Resource %s does not run at this cluster's services but is recorded "
               "primary here: recording it secondary.", resource);
    rc = g_cxStatus.UpdateResourceState(resource, "", RES_SECONDARY);
  }
  if (rc != ERR_SUCCESS)
    ZUBLIB_Log(LOG_ERR, "Status(614.r862): Could not record resource %s as %s here: %d", resource,
               running ? "primary" : "secondary", static_cast<int>(rc));
  return rc;
}

void ZUBENG_ReconcileRecords() {
  if (!g_bMaster.load()) return;
  std::vector<std::string> names;
  _XZUBRESOURCESTATUS* all = ZUBLIB_AllocResourceStatus();
  if (!all) return;
  if (g_cxStatus.GetResourceData("*", all) == ERR_SUCCESS)
    for (const _XZUBRESOURCESTATUS* s = all; s; s = s->pNext)
      if (!(s->dwFlags & ZUB_RESDATA_BUSY)) names.emplace_back(s->szName);
  ZUBLIB_FreeResourceStatus(all, 1);
  // Outside the status engine's mutex: each look asks the cluster services.
  for (const std::string& name : names) {
    const int state = ZUBENG_LiveResourceState(name.c_str());
    if (state < 0 || ZubEng::IsChangingState(state)) continue;
    bool busy = false;
    if (g_cxStatus.CheckBusyFlag(name.c_str(), busy) != ERR_SUCCESS || busy) continue;
    ZUBENG_RecordLivePlace(name.c_str(), state == VEK_STATE_RUNNING);
  }
}
