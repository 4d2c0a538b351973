// Cluster: registration with the cluster services, this node's membership, and their events.
// Registration with the cluster services and the wait until this node is a
// member of its cluster.
#include "zubeng/registration.h"

#include "core/enginesleep.h"
#include "cluster/membership.h"
#include "core/shutdownflag.h"
#include "zub/zuberror.h"
#include "zub/zublog.h"
#include "zub/zubtrace.h"
#include "zubeng/errors.h"

namespace {

// The waits of start-up. Each ends when a shutdown is requested, so that a
// daemon told to stop before its node joined does not hang.
constexpr unsigned kRegisterRetrySeconds = 10;
constexpr unsigned kEpochRetrySeconds = 2;
constexpr unsigned kMemberPollSeconds = 2;

// Sleeps one step of a wait; false when a shutdown ends the wait.
bool WaitStep(unsigned seconds) {
  if (ZubEng::IsShutdownRequested()) return false;
  ZubEng::SleepSeconds(seconds);
  return !ZubEng::IsShutdownRequested();
}

_VEK_RETURN RegisterAndWait() {
  _VEK_RETURN rc;
  while ((rc = VEK_Register(&ZUBLIB_ResourceEventCallback, "ZUB", &ZUBLIB_EpochChangeCallback, 0,
                            nullptr, &g_hVekLib)) == VEK_E_NOT_JOINED) {
    ZUBLIB_Log(LOG_INFO, "Master(447.r862): Waiting for node to join (10)...");
    if (!WaitStep(kRegisterRetrySeconds)) return VEK_E_NOT_JOINED;
  }
  if (rc != VEK_OK) return rc;

  // A failed query counts as no membership yet.
  uint32_t members = 0;
  while (VEK_Query_Epoch(g_hVekLib, nullptr, &members) != VEK_OK || members == 0) {
    members = 0;
    ZUBLIB_Log(LOG_INFO, "Master(473.r862): Waiting for node to join (2)...");
    if (!WaitStep(kEpochRetrySeconds)) return VEK_E_NOT_JOINED;
  }

  ZUBLIB_Log(LOG_INFO, "Master(486.r862): VEK Handle: %p, EventCallback: %p, EpochCallback: %p",
             g_hVekLib, reinterpret_cast<void*>(&ZUBLIB_ResourceEventCallback),
             reinterpret_cast<void*>(&ZUBLIB_EpochChangeCallback));
  // The membership callback sets the flag on the SDK's thread.
  while (!g_bMember.load()) {
    if (!WaitStep(kMemberPollSeconds)) return VEK_E_NOT_JOINED;
  }
  return VEK_OK;
}

}  // namespace

uint32_t ZUBLIB_MasterInit() {
  ZubEng::SetLeaving(false);
  uint32_t eErr = ZUBLIB_TranslateVekError(RegisterAndWait(), "Master(501.r862):");
  (void)ZUB_CHECK("Master(504.r862):", ERR_SUCCESS == eErr);
  return eErr;
}

uint32_t ZUBLIB_MasterDeinit() {
  if (g_hVekLib) {
    ZubEng::SetLeaving(true);
    ZUBLIB_EpochChangeCallback(g_hVekLib, 0, 0, 0, 0);
    VEK_Deregister(g_hVekLib);
    g_hVekLib = nullptr;
  }
  return ERR_SUCCESS;
}
