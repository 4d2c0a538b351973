// Migration: moving a resource between clusters, the source's clean-up, and offlines owed to it.
// The source's clean-up work item and its queueing.
#include "postmigratecleanupwork.h"

#include <exception>

#include "../ipc/dualname.h"
#include "zub/zuberror.h"
#include "zub/zublog.h"
#include "zub/zubtrace.h"
#include "zubeng/errors.h"
#include "zubeng/scanhandler.h"
#include "zubeng/workqueue.h"

CPostMigrateCleanupWork::~CPostMigrateCleanupWork() = default;

void CPostMigrateCleanupWork::Dump(void*) const {
  ZUBLIB_Log(LOG_INFO, "PostMigrateCleanupWork(177.r862): Post Migrate Cleanup Work - Type: %d\n",
             static_cast<int>(m_eType));
  ZUBLIB_Log(LOG_INFO, "PostMigrateCleanupWork(178.r862): Priority: %d\n", static_cast<int>(priority));
}

// CLEANUP_RESCAN runs the scan handler's Scan(true), CLEANUP_NONE succeeds without work, and any
// other type is traced and fails with ERR_INVALID_PARAMETER. The type and result are logged before
// and after, and ZUB_CHECK reports any non-success result.
uint32_t CPostMigrateCleanupWork::DoWork() {
  const int type = static_cast<int>(m_eType);
  ZUBLIB_Log(LOG_INFO, "PostMigrateCleanupWork(118.r862): Post Migrate Cleanup Work - Begin.  Type: %d", type);
  uint32_t eErr;
  switch (m_eType) {
    case CLEANUP_RESCAN:
      eErr = g_cxScanHandler.Scan(true);
      break;
    case CLEANUP_NONE:
      eErr = ERR_SUCCESS;
      break;
    default:
      ZUBLIB_TraceFailed("PostMigrateCleanupWork(144.r862):", "FALSE");
      eErr = ERR_INVALID_PARAMETER;
      break;
  }
  ZUBLIB_Log(LOG_INFO, "PostMigrateCleanupWork(152.r862): Post Migrate Cleanup Work - End.  Type: %d, Result: %d",
             type, static_cast<int>(eErr));
  ZUB_CHECK("PostMigrateCleanupWork(154.r862):", ERR_SUCCESS == eErr);
  return eErr;
}

// The name argument is ignored, and each call queues one item at priority 50. When the queue
// refuses it, the item is destroyed here because the queue did not take it. Exceptions from
// allocation or queueing become error codes, so none crosses this C entry point.
extern "C" uint32_t ZUBENG_SchedulePostMigrateCleanup(const char*, _ECLEANUP_TYPE type) {
  uint32_t eErr = ERR_SUCCESS;
  try {
    CWork* work = new CPostMigrateCleanupWork(type);
    if (!g_cxWorkQueue.AddWork(work)) {
      work->Destroy(true);
      eErr = ERR_UNKNOWN;
    }
  } catch (std::exception& e) {
    eErr = ZUBENG_TranslateStdException(e, "PostMigrateCleanupWork(67.r862):");
  } catch (_EZUBERROR e) {
    eErr = e;
  } catch (...) {
    eErr = ERR_UNKNOWN;
  }
  ZUB_CHECK("PostMigrateCleanupWork(80.r862):", ERR_SUCCESS == eErr);
  return eErr;
}

ZUBENG_ALSO_ZUBSDK(SchedulePostMigrateCleanup, uint32_t, (const char*, _ECLEANUP_TYPE));
