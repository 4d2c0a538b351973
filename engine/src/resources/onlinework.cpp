// Resources: a resource's online and offline through the cluster services, and resource queries.
// One resource's online, step by step.
#include "onlinework.h"

#include "controlrun.h"
#include "resourceops.h"
#include "cluster/clusterservices.h"
#include "cluster/takeover.h"
#include "resourcewatch.h"
#include "zub/zuberror.h"
#include "zub/zublog.h"
#include "zub/zubtrace.h"
#include "zubeng/errors.h"
#include "zubeng/migration.h"
#include "zubeng/registration.h"
#include "zubeng/resources.h"
#include "zubeng/status.h"
#include "zubeng/vekhandle.h"

COnlineWork::COnlineWork(const char* resource, const char* node) : CWork(30) {
  ZubRes::CopyName(m_szResource, resource);
  ZubRes::CopyName(m_szNode, node);
}

COnlineWork::~COnlineWork() = default;

void COnlineWork::Dump(void*) const {
  ZUBLIB_Log(LOG_INFO, "OnlineWork(255.r862): Online Work - Resource: %s\n", m_szResource);
  ZUBLIB_Log(LOG_INFO, "OnlineWork(256.r862): Priority: %d\n", static_cast<int>(priority));
}

uint32_t COnlineWork::DoWork() {
  const uint32_t eErr = ZubRes::RunControl(m_szResource, "OnlineWork(240.r862):", "OnlineWork(243.r862):",
                                           [this](ZubRes::XControlRun& run) { return Online(run); });
  // What the start recorded for the group stays only if the copy runs; one
  // still loading keeps it until the load ends (the watch's events).
  VEK_RESOURCE record;
  ZubRes::PrepareRecord(&record, m_szResource);
  if (eErr == ERR_SUCCESS || RunsNow(record)) {
    ZUBENG_StartEnded(m_szResource, true);
  } else if (record.state != VEK_STATE_LOADING && !ZubEng::MayRestartHere(m_szResource, record.state)) {
    ZUBENG_StartEnded(m_szResource, false);
  } else {
    ZUBENG_StartLoading(m_szResource);
    // The load may have ended before that, its event already handled.
    ZubRes::Query(&record);
    if (ZubRes::LoadEnded(record.state) && !ZubEng::MayRestartHere(m_szResource, record.state))
      ZUBENG_StartSettled(m_szResource, record.state == VEK_STATE_RUNNING);
  }
  return eErr;
}

uint32_t COnlineWork::Online(ZubRes::XControlRun& run) {
  // Where the cache has the resource before anything moves: a failed online
  // leaves it there.
  m_bKnown = ZubRes::CachedPlace(m_szResource, &m_xBefore) == ERR_SUCCESS;
  VEK_RESOURCE record;
  ZubRes::PrepareRecord(&record, m_szResource);
  ZubRes::Query(&record);
  if (record.state == VEK_STATE_COMATOSE) {
    // A failed resource moves only after an offline.
    _VEK_RETURN rc = ZubClu::Services().Control(VEK_OP_OFFLINE, &record);
    if (rc != VEK_OK) {
      uint32_t eErr = ZUBLIB_TranslateVekError(rc, "OnlineWork(109.r862):");
      ZUB_CHECK("OnlineWork(110.r862):", ERR_SUCCESS == eErr);
      return eErr;
    }
    ZubRes::Sleep(5);
    ZubRes::Query(&record);
  } else if (record.state == VEK_STATE_UNKNOWN) {
    ZubRes::Sleep(3);
    ZubRes::Query(&record);
  }
  const int queried = record.state;

  uint32_t eErr = ZUBLIB_GetOnlineParams(&run.params, m_szResource, false);
  if (eErr != ERR_SUCCESS) return eErr;
  record.targetNode = ZubRes::NodeNumber(m_szNode);

  if (queried == VEK_STATE_RUNNING)
    return g_cxStatus.UpdateResourceState(m_szResource, g_strClusterName.Get().GetString(), RES_PRIMARY);

  eErr = ZubRes::RunScripts(m_szResource, true, run);
  if (eErr != ERR_SUCCESS) return eErr;

  record.revision = ZubRes::DirectoryRevision(m_szResource);
  eErr = g_cxResourceWatch.AddWatch(m_szResource, m_szNode, record.revision, VEK_STATE_RUNNING, ZubRes::kWatchTries,
                                    &run.event);
  if (eErr != ERR_SUCCESS) return eErr;
  // The devices the resource needs must be known before it starts.
  ZubClu::Services().ScanDevices();

  // The scripts and the scan may have taken a while: a copy starts only on
  // a fresh word of the group.
  eErr = ZUBENG_StartFresh(m_szResource);
  if (eErr != ERR_SUCCESS) {
    g_cxResourceWatch.RemoveWatch(m_szResource, &run.event);
    return eErr;
  }
  _VEK_RETURN rc = ZubClu::Services().Control(VEK_OP_ONLINE, &record);
  if (rc == VEK_E_BUSY && ZubEng::IsChangingState(queried)) {
    // Already changing: count the state it was in as its first event.
    g_cxResourceWatch.ResourceEventHandler(&record);
  } else if (rc != VEK_OK) {
    eErr = ZUBLIB_TranslateVekError(rc, "OnlineWork(228.r862):");
    g_cxResourceWatch.RemoveWatch(m_szResource, &run.event);
    return eErr;
  }
  return Started(record, run.event);
}

// The wait for the resource to run. Only a resource that runs is recorded
// as primary here; one that does not keeps the place it had in the cache.
uint32_t COnlineWork::Started(VEK_RESOURCE& record, CEvent& event) {
  const unsigned seconds = ZubRes::WaitSeconds("resourceOnlineTimeout");
  ZubRes::EAwait end = ZubRes::AwaitState(m_szResource, &event, seconds, VEK_STATE_RUNNING, &record);
  if (end == ZubRes::AWAIT_REACHED)
    return g_cxStatus.UpdateResourceState(m_szResource, g_strClusterName.Get().GetString(), RES_PRIMARY);
  if (end == ZubRes::AWAIT_TIMED_OUT)
    ZUBLIB_Log(LOG_ERR, "OnlineWork(233.r862): Resource %s did not come online within %u seconds (state %d)",
               m_szResource, seconds, static_cast<int>(record.state));
  else
    ZUBLIB_Log(LOG_ERR, "OnlineWork(235.r862): Resource %s did not come online (state %d)", m_szResource,
               static_cast<int>(record.state));
  // An event of the way may have recorded it as primary meanwhile.
  ZubRes::XCachedPlace now;
  if (m_bKnown && m_xBefore.dwState == RES_SECONDARY && ZubRes::CachedPlace(m_szResource, &now) == ERR_SUCCESS &&
      now.dwState == RES_PRIMARY) {
    // It may also have started since the wait ended; then it runs here, and
    // recorded secondary it would be started elsewhere too. Looked at
    // before and after the revert, so that a start between the two is seen.
    if (!RunsNow(record)) {
      g_cxStatus.UpdateResourceState(m_szResource, m_xBefore.szLocation, RES_SECONDARY);
      if (!RunsNow(record)) return end == ZubRes::AWAIT_TIMED_OUT ? ERR_TIMEOUT : ERR_INVALID_RESOURCE_STATE;
    }
    ZUBLIB_Log(LOG_NOTICE, "OnlineWork(238.r862): Resource %s came online after all", m_szResource);
    return g_cxStatus.UpdateResourceState(m_szResource, g_strClusterName.Get().GetString(), RES_PRIMARY);
  }
  return end == ZubRes::AWAIT_TIMED_OUT ? ERR_TIMEOUT : ERR_INVALID_RESOURCE_STATE;
}

bool COnlineWork::RunsNow(VEK_RESOURCE& record) {
  ZubRes::Query(&record);
  return record.state == VEK_STATE_RUNNING;
}
