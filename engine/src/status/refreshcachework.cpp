// Status engine: the node's cache of cluster, resource and peer records, and how it is kept current.
// The line of announcements and the work item that serves it.
#include "status/refreshcachework.h"

#include <pthread.h>
#include <time.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>

#include "status/refreshcommand.h"
#include "zub/zuberror.h"
#include "zub/zublog.h"
#include "zub/zubtrace.h"
#include "zubeng/errors.h"
#include "zubeng/refresh.h"
#include "zubeng/status.h"
#include "zubeng/vekhandle.h"
#include "zubeng/workqueue.h"

namespace {

struct XAnnouncement {
  int nCluster;
  uint32_t dwClusterRevision;
  char szResource[ZUB_NAME_SIZE];
  uint32_t dwResourceRevision;
};

// Guards the line of announcements and whether a thread serves it; held
// only for moments, never across a pause or a command.
pthread_mutex_t g_hRefreshMutex = PTHREAD_MUTEX_INITIALIZER;
std::deque<XAnnouncement> g_xLine;
bool g_bServing = false;

// The pause before each command; it ends early when the work queue stops.
// A test's clock times it as the status engine's other waits.
bool PauseOneSecond(const CWork& work) {
  if (g_cxStatus.TestClock()) {
    g_cxStatus.Clock()->SleepOneSecond();
    return !work.IsWorkCancelled();
  }
  for (int slice = 0; slice < 10; ++slice) {
    if (work.IsWorkCancelled()) return false;
    struct timespec tenth = {0, 100 * 1000 * 1000};
    nanosleep(&tenth, nullptr);
  }
  return !work.IsWorkCancelled();
}

// Runs one announcement's command on every other node of the cluster.
void Announce(const XAnnouncement& a) {
  char line[ZubEng::kRefreshCommandSize];
  // Names were checked when the announcement was made, so the line fits.
  if (!ZubEng::FormatRefreshCommand(a.nCluster, a.dwClusterRevision, a.szResource,
                                    a.dwResourceRevision, line, sizeof line))
    return;
  uint32_t number = 0;
  uint32_t eErr = ZUBLIB_TranslateVekError(VEK_NodeNumber(g_hVekLib, &number),
                                           "RefreshCacheWork(139.r862):");
  if (eErr == ERR_SUCCESS) {
    const uint32_t mask = ZubEng::RefreshNodeMask(number);
    if (g_nLogLevel > 0)
      ZUBLIB_Log(LOG_DEBUG,
                 "RefreshCacheWork(134.r862): Refreshing other nodes in cluster: Command: %s, "
                 "Mask: 0x%08x",
                 line, mask);
    eErr = ZUBLIB_TranslateVekError(VEK_Rexec(g_hVekLib, mask, line), "RefreshCacheWork(139.r862):");
  }
  ZUB_CHECK("RefreshCacheWork(144.r862):", ERR_SUCCESS == eErr);
}

// A refused name as it may go into a log line: quote, backslash and what is
// not printable as \xHH.
void LogRefusedName(const char* resource) {
  char shown[4 * ZUB_NAME_SIZE];
  size_t n = 0;
  for (const char* p = resource; *p && n + 5 < sizeof shown && p - resource < ZUB_NAME_SIZE; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"')
      shown[n++] = static_cast<char>(c);
    else
      n += std::snprintf(shown + n, sizeof shown - n, "\\x%02x", c);
  }
  shown[n] = '\0';
  ZUBLIB_Log(LOG_ERR, "RefreshCacheWork(121.r862): Resource name not usable in a refresh command: \"%s\"",
             shown);
}

}  // namespace

CRefreshCacheWork::CRefreshCacheWork(int cluster, uint32_t clusterRevision, const char* resource,
                                     uint32_t resourceRevision)
    : CWork(70), m_xTarget(cluster, clusterRevision, resource, resourceRevision) {}

CRefreshCacheWork::~CRefreshCacheWork() = default;

void CRefreshCacheWork::Dump(void*) const {
  ZUBLIB_Log(LOG_INFO, "RefreshCacheWork(168.r862): Refresh Cache Work\n");
  ZUBLIB_Log(LOG_INFO, "RefreshCacheWork(173.r862): Refresh Cluster: %hd, Cluster Revision: %u\n",
             static_cast<short>(m_xTarget.nCluster), m_xTarget.dwClusterRevision);
  ZUBLIB_Log(LOG_INFO, "RefreshCacheWork(178.r862): Resource: %s, Resource Revision: %u\n",
             m_xTarget.szResource, m_xTarget.dwResourceRevision);
  ZUBLIB_Log(LOG_INFO, "RefreshCacheWork(180.r862): Priority: %d\n", static_cast<int>(priority));
}

// Serves the line unless another thread does: one announcement after the
// other, each after a pause of one second, until the line is empty or the
// work queue stops. The announcement this item was made for is among them.
uint32_t CRefreshCacheWork::DoWork() {
  if (pthread_mutex_lock(&g_hRefreshMutex) != 0) return ERR_LOCK;
  if (g_bServing) {
    pthread_mutex_unlock(&g_hRefreshMutex);
    return ERR_SUCCESS;
  }
  g_bServing = true;
  while (!g_xLine.empty()) {
    const XAnnouncement next = g_xLine.front();
    g_xLine.pop_front();
    pthread_mutex_unlock(&g_hRefreshMutex);
    const bool bGoOn = PauseOneSecond(*this);
    if (bGoOn) Announce(next);
    pthread_mutex_lock(&g_hRefreshMutex);
    if (!bGoOn) break;
  }
  g_bServing = false;
  pthread_mutex_unlock(&g_hRefreshMutex);
  return ERR_SUCCESS;
}

uint32_t ZUBENG_RefreshCacheOnAllNodes(int cluster, uint32_t clusterRevision,
                                       const char* resource, uint32_t resourceRevision) {
  const bool bResource = resource && *resource;
  // The name goes onto a command line: anything that could change what the
  // command does is refused before anything is queued.
  if (bResource && std::strcmp(resource, "*") != 0 && !ZUBENG_IsRefreshableName(resource)) {
    LogRefusedName(resource);
    return ERR_INVALID_PARAMETER;
  }
  try {
    XAnnouncement a;
    a.nCluster = cluster;
    a.dwClusterRevision = clusterRevision;
    std::snprintf(a.szResource, sizeof a.szResource, "%s", bResource ? resource : "");
    a.dwResourceRevision = resourceRevision;
    CWork* work = new CRefreshCacheWork(cluster, clusterRevision, a.szResource, resourceRevision);

    // The announcement joins the line together with its item's queueing,
    // so the line keeps the order of the calls and holds nothing whose item
    // the queue refused.
    if (pthread_mutex_lock(&g_hRefreshMutex) != 0) {
      work->Destroy(true);
      return ERR_LOCK;
    }
    uint32_t eErr = ERR_SUCCESS;
    try {
      g_xLine.push_back(a);
      if (!g_cxWorkQueue.AddWork(work)) {
        g_xLine.pop_back();
        eErr = ERR_UNKNOWN;
      }
    } catch (std::exception& e) {
      eErr = ZUBENG_TranslateStdException(e, "Common(1136.r862):");
    }
    pthread_mutex_unlock(&g_hRefreshMutex);
    if (eErr != ERR_SUCCESS) work->Destroy(true);
    return eErr;
  } catch (std::exception& e) {
    return ZUBENG_TranslateStdException(e, "Common(1136.r862):");
  }
}
