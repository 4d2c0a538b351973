// Status engine: the node's cache of cluster, resource and peer records, and how it is kept current.
// The announced refresh as a work item.
#include "status/localrefreshwork.h"

#include <cstdio>
#include <cstring>
#include <exception>

#include "zub/zuberror.h"
#include "zub/zublog.h"
#include "zub/zubtrace.h"
#include "zubeng/errors.h"
#include "zubeng/refresh.h"
#include "zubeng/registration.h"
#include "zubeng/status.h"
#include "zubeng/workqueue.h"

// Priority 75 is handed to CWork. The int revisions are stored as uint32_t, so a revision of -1 is
// kept as 0xFFFFFFFF. XRefreshTarget copies the name into its own buffer, and a null name becomes
// the empty name, meaning no resource.
CLocalRefreshWork::CLocalRefreshWork(int cluster, int clusterRevision, const char* resource,
                                     int resourceRevision)
    : CWork(75),
      m_xTarget(cluster, static_cast<uint32_t>(clusterRevision), resource, static_cast<uint32_t>(resourceRevision)) {}

CLocalRefreshWork::~CLocalRefreshWork() = default;

void CLocalRefreshWork::Dump(void*) const {
  ZUBLIB_Log(LOG_INFO, "LocalRefreshWork(119.r862): Local Refresh Work\n");
  ZUBLIB_Log(LOG_INFO, "LocalRefreshWork(120.r862): Priority: %d\n", static_cast<int>(priority));
}

// Runs on a work queue thread. It passes the stored target unchanged to the status engine's
// RefreshLocalCache and returns that call's code. The two debug lines appear only when the log
// level is above zero.
uint32_t CLocalRefreshWork::DoWork() {
  if (g_nLogLevel > 0)
    ZUBLIB_Log(LOG_DEBUG,
               "LocalRefreshWork(86.r862): Refreshing local node.\nCluster = %d\nCluster Revision = "
               "%d\nResource = %s\nResource Revision = %d",
               m_xTarget.nCluster, static_cast<int>(m_xTarget.dwClusterRevision), m_xTarget.szResource,
               static_cast<int>(m_xTarget.dwResourceRevision));
  const uint32_t eErr = g_cxStatus.RefreshLocalCache(m_xTarget.nCluster, m_xTarget.dwClusterRevision,
                                                     m_xTarget.szResource, m_xTarget.dwResourceRevision);
  if (g_nLogLevel > 0)
    ZUBLIB_Log(LOG_DEBUG, "LocalRefreshWork(96.r862): Done refreshing local node.  Status = %d",
               static_cast<int>(eErr));
  return eErr;
}

// Returns at once with ERR_NOT_MEMBER when this node is not a cluster member. A null resource is
// accepted. A name of up to ZUB_NAME_SIZE - 1 characters fits XRefreshTarget's buffer with its
// terminator; a longer name is refused instead of being cut short.
extern "C" uint32_t ZUBENG_RefreshLocalCache(int cluster, int clusterRevision, const char* resource,
                                             int resourceRevision) {
  if (!g_bMember.load()) return ERR_NOT_MEMBER;
  if (resource && std::strlen(resource) > ZUB_NAME_SIZE - 1) return ERR_INVALID_PARAMETER;
  try {
    CWork* work = new CLocalRefreshWork(cluster, clusterRevision, resource, resourceRevision);
    const bool bQueued = g_cxWorkQueue.AddWork(work);
    if (ZUB_CHECK("Common(1188.r862):", bQueued)) return ERR_SUCCESS;
    // The item is destroyed here only when AddWork reports failure. When AddWork succeeds, the
    // queue holds it.
    work->Destroy(true);
    return ERR_UNKNOWN;
  } catch (std::exception& e) {
    // A failed new, or any other standard exception on the way to the queue, is turned into the
    // engine's error code.
    return ZUBENG_TranslateStdException(e, "Common(1185.r862):");
  }
}
