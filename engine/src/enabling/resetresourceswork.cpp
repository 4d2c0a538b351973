// Enabling: the work that follows enabling, disabling or resetting resources for the group.
// The reset work item: every enabled resource of the cluster in turn.
#include "resetresourceswork.h"

#include <exception>
#include <list>

#include "zub/zuberror.h"
#include "zub/zublog.h"
#include "zub/zubtrace.h"
#include "zubeng/errors.h"
#include "zubeng/resources.h"
#include "zubeng/status.h"

CResetResourcesWork::~CResetResourcesWork() = default;

void CResetResourcesWork::Dump(void*) const {
  ZUBLIB_Log(LOG_INFO, "ResetResourcesWork(142.r862): Reset Resources Work\n");
  ZUBLIB_Log(LOG_INFO, "ResetResourcesWork(143.r862): Priority: %d\n", static_cast<int>(priority));
}

// For each cached resource name, asks whether it is enabled and takes it offline if so. A failed
// check or offline keeps its code in eErr and moves on, so the last failure is returned. The
// status update is forced only when the names could be read.
uint32_t CResetResourcesWork::DoWork() {
  ZUBLIB_Log(LOG_INFO, "ResetResourcesWork(76.r862): Reset Resources - Start");
  std::list<XZUBRESOURCENAME> names;
  uint32_t eErr = ZUBENG_GetResourceNames(&names, false);
  if (eErr == ERR_SUCCESS) {
    try {
      for (const XZUBRESOURCENAME& name : names) {
        // A resource whose enabled check failed is skipped rather than taken offline.
        int enabled = 0;
        uint32_t rc = ZUBENG_IsZubEnabled(name.szName, &enabled);
        if (rc != ERR_SUCCESS) {
          eErr = rc;
          continue;
        }
        if (!enabled) continue;
        ZUBLIB_Log(LOG_INFO, "ResetResourcesWork(91.r862): Resetting resource %s to offline and secondary",
                   name.szName);
        rc = ZUBLIB_OfflineResource(name.szName);
        if (rc != ERR_SUCCESS) eErr = rc;
      }
    } catch (std::exception& e) {
      ZUBLIB_TraceFailed("ResetResourcesWork(110.r862):", "false");
      eErr = ZUBENG_TranslateStdException(e, "ResetResourcesWork(111.r862):");
    }
    // This also runs after an exception in the loop, so the offlines already done are reflected.
    g_cxStatus.ForceStatusUpdate();
  }
  ZUBLIB_Log(LOG_INFO, "ResetResourcesWork(117.r862): Reset Resources - End (%d)", static_cast<int>(eErr));
  ZUB_CHECK("ResetResourcesWork(119.r862):", ERR_SUCCESS == eErr);
  return eErr;
}
