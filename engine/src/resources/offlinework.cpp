// Resources: a resource's online and offline through the cluster services, and resource queries.
// One resource's offline, step by step.
#include "offlinework.h"

#include "controlrun.h"
#include "resourceops.h"
#include "cluster/clusterservices.h"
#include "resourcewatch.h"
#include "zub/zuberror.h"
#include "zub/zublog.h"
#include "zubeng/errors.h"
#include "zubeng/resources.h"
#include "zubeng/status.h"

COfflineWork::COfflineWork(const char* resource) : CWork(30) { ZubRes::CopyName(m_szResource, resource); }

COfflineWork::~COfflineWork() = default;

void COfflineWork::Dump(void*) const {
  ZUBLIB_Log(LOG_INFO, "OfflineWork(217.r862): Offline Work - Resource: %s\n", m_szResource);
  ZUBLIB_Log(LOG_INFO, "OfflineWork(218.r862): Priority: %d\n", static_cast<int>(priority));
}

uint32_t COfflineWork::DoWork() {
  return ZubRes::RunControl(m_szResource, "OfflineWork(202.r862):", "OfflineWork(205.r862):",
                            [this](ZubRes::XControlRun& run) { return Offline(run); });
}

uint32_t COfflineWork::Offline(ZubRes::XControlRun& run) {
  const uint32_t revision = ZubRes::DirectoryRevision(m_szResource);
  VEK_RESOURCE record;
  ZubRes::PrepareRecord(&record, m_szResource);
  ZubRes::Query(&record);
  if (record.state == VEK_STATE_ALERT) {
    // A resource waiting for an answer goes offline once it has one.
    record.answer = 0;
    ZubClu::Services().Control(VEK_OP_ANSWER, &record);
    ZubRes::Sleep(1);
    ZubRes::Query(&record);
  }

  if (record.state != VEK_STATE_OFFLINE) {
    uint32_t eErr = g_cxResourceWatch.AddWatch(m_szResource, nullptr, revision, VEK_STATE_OFFLINE, ZubRes::kWatchTries,
                                               &run.event);
    if (eErr != ERR_SUCCESS) return eErr;
    _VEK_RETURN rc = ZubClu::Services().Control(VEK_OP_OFFLINE, &record);
    if (rc == VEK_E_BUSY) {
      // Already changing: count the state it was in as its first event.
      g_cxResourceWatch.ResourceEventHandler(&record);
    } else if (rc != VEK_OK) {
      eErr = ZUBLIB_TranslateVekError(rc, "OfflineWork(144.r862):");
      g_cxResourceWatch.RemoveWatch(m_szResource, &run.event);
      return eErr;
    }
    eErr = Stopped(run.event);
    if (eErr != ERR_SUCCESS) return eErr;
  } else {
    // The entry ended this node's marks of a lost node on the word that the
    // offline reaches the services: a start they still have pending for the
    // resource (it shows offline until then) is called off here.
    ZubClu::Services().Control(VEK_OP_OFFLINE, &record);
  }

  uint32_t eErr = ZUBLIB_GetOfflineParams(&run.params, m_szResource, false);
  if (eErr == ERR_SUCCESS) eErr = ZubRes::RunScripts(m_szResource, false, run);
  if (eErr != ERR_SUCCESS) return eErr;
  // The devices the resource left behind are gone from this node now.
  ZubClu::Services().ScanDevices();
  eErr = g_cxStatus.UpdateResourceState(m_szResource, "", RES_SECONDARY);
  // The services stopped it: what waits on it reads them, not the record.
  if (eErr != ERR_SUCCESS)
    ZUBLIB_Log(LOG_ERR, "OfflineWork(196.r862): Resource %s is offline, but recording it secondary failed: %d",
               m_szResource, static_cast<int>(eErr));
  return eErr;
}

// The wait for the resource to stop. One that is not offline after the wait
// stays primary here: brought online elsewhere, it would run twice on shared
// storage.
uint32_t COfflineWork::Stopped(CEvent& event) {
  VEK_RESOURCE record;
  ZubRes::PrepareRecord(&record, m_szResource);
  const unsigned seconds = ZubRes::WaitSeconds("resourceOfflineTimeout");
  ZubRes::EAwait end = ZubRes::AwaitState(m_szResource, &event, seconds, VEK_STATE_OFFLINE, &record);
  if (end == ZubRes::AWAIT_REACHED) return ERR_SUCCESS;
  if (end == ZubRes::AWAIT_TIMED_OUT) {
    ZUBLIB_Log(LOG_ERR, "OfflineWork(150.r862): Resource %s did not go offline within %u seconds (state %d)",
               m_szResource, seconds, static_cast<int>(record.state));
    return ERR_TIMEOUT;
  }
  ZUBLIB_Log(LOG_ERR, "OfflineWork(152.r862): Resource %s did not go offline (state %d)", m_szResource,
             static_cast<int>(record.state));
  return ERR_INVALID_RESOURCE_STATE;
}
