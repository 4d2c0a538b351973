// Resources: a resource's online and offline through the cluster services, and resource queries.
// One push of a watched resource toward its wanted state.
#include "statechangework.h"

#include <exception>

#include "resourceops.h"
#include "cluster/clusterservices.h"
#include "resourcewatch.h"
#include "zub/zuberror.h"
#include "zub/zublog.h"
#include "zub/zubtrace.h"
#include "zubeng/errors.h"
#include "zubeng/migration.h"
#include "zubeng/resources.h"
#include "zubeng/workqueue.h"

CStateChangeWork::CStateChangeWork(const char* resource, const char* node, uint32_t revision,
                                   int wantedState, unsigned asked)
    : CWork(25), m_dwRevision(revision), m_nWantedState(wantedState), m_uAsked(asked) {
  ZubRes::CopyName(m_szResource, resource);
  ZubRes::CopyName(m_szNode, node);
}

CStateChangeWork::~CStateChangeWork() = default;

void CStateChangeWork::Dump(void*) const {
  ZUBLIB_Log(LOG_INFO, "StateChangeWork(230.r862): State Change Work - Resource: %s, Revision: %u\n",
             m_szResource, m_dwRevision);
  ZUBLIB_Log(LOG_INFO, "StateChangeWork(235.r862): Node: %s, Preferred State: %u\n", m_szNode,
             static_cast<unsigned>(m_nWantedState));
  ZUBLIB_Log(LOG_INFO, "StateChangeWork(237.r862): Priority: %d\n", static_cast<int>(priority));
}

// A push toward running starts a copy: only while the online it was queued
// for still waits, and on the group's fresh word, as that online's own start.
// A start the group's word held back only for now (answers too old, a check
// past its bound, a claim that went first) is pushed again while that online
// waits: no event may come any more once the copy's load has failed, and the
// online would wait for nothing. Every push asks the group afresh.
bool CStateChangeWork::MayStart() {
  if (!g_cxResourceWatch.Watching(m_szResource, m_uAsked)) {
    ZUBLIB_Log(LOG_INFO,
               "StateChangeWork(219.r862): Not pushing resource %s toward state %d: the request it was queued for "
               "has ended.",
               m_szResource, static_cast<int>(m_nWantedState));
    return false;
  }
  const uint32_t eErr = ZUBENG_StartFresh(m_szResource);
  if (eErr == ERR_RESOURCE_BUSY && g_cxResourceWatch.Watching(m_szResource, m_uAsked)) {
    ZUBLIB_Log(LOG_NOTICE,
               "StateChangeWork(221.r862): Resource %s: its start was held back for now (%u): pushing it toward "
               "state %d again while its request waits.",
               m_szResource, static_cast<unsigned>(eErr), static_cast<int>(m_nWantedState));
    CWork* work = new CStateChangeWork(m_szResource, m_szNode, m_dwRevision, m_nWantedState, m_uAsked);
    if (!g_cxWorkQueue.AddWork(work)) work->Destroy(true);
  }
  return eErr == ERR_SUCCESS;
}

uint32_t CStateChangeWork::DoWork() {
  try {
    // The event that queued this item may belong to a change that is still
    // settling; give it time before pushing.
    ZubRes::Sleep(3);
    // A request that came since (an offline right after an online) decides
    // where the resource goes: pushing on would start a copy nobody asked for.
    if (g_cxResourceWatch.LastAsked(m_szResource) != m_uAsked) {
      ZUBLIB_Log(LOG_INFO,
                 "StateChangeWork(217.r862): Not pushing resource %s toward state %d: a later request for it was "
                 "accepted.",
                 m_szResource, static_cast<int>(m_nWantedState));
      return ERR_SUCCESS;
    }
    VEK_RESOURCE record;
    ZubRes::PrepareRecord(&record, m_szResource);
    record.revision = m_dwRevision;
    // Only the state the query fills counts: a failed query leaves 0, and
    // then nothing is done.
    ZubClu::Services().Control(VEK_OP_QUERY, &record);
    int operation = 0;
    if (m_nWantedState == VEK_STATE_RUNNING) {
      record.targetNode = ZubRes::NodeNumber(m_szNode);
      switch (record.state) {
        case VEK_STATE_COMATOSE: operation = VEK_OP_OFFLINE; break;
        case VEK_STATE_OFFLINE: operation = VEK_OP_ONLINE; break;
        case VEK_STATE_UNKNOWN: operation = VEK_OP_ONLINE; break;
        case VEK_STATE_ALERT: operation = VEK_OP_ANSWER; break;
        default: break;
      }
    } else if (m_nWantedState == VEK_STATE_OFFLINE) {
      switch (record.state) {
        case VEK_STATE_RUNNING:
        case VEK_STATE_COMATOSE: operation = VEK_OP_OFFLINE; break;
        case VEK_STATE_ALERT: operation = VEK_OP_ANSWER; break;
        default: break;
      }
    } else {
      ZUB_CHECK("StateChangeWork(213.r862):", false);
    }
    if (operation == VEK_OP_ANSWER) record.answer = 0;
    if ((operation == VEK_OP_ONLINE || operation == VEK_OP_ANSWER) && m_nWantedState == VEK_STATE_RUNNING && !MayStart())
      return ERR_SUCCESS;
    if (operation != 0) {
      _VEK_RETURN rc = ZubClu::Services().Control(operation, &record);
      // A resource the query could not tell about, and which is changing:
      // its events will say where it goes.
      if (operation == VEK_OP_ONLINE && rc == VEK_E_BUSY && record.state == VEK_STATE_UNKNOWN)
        g_cxResourceWatch.ResourceEventHandler(&record);
    }
  } catch (std::exception& e) {
    return ZUBENG_TranslateStdException(e, "StateChangeWork(215.r862):");
  }
  return ERR_SUCCESS;
}
