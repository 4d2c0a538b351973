// Cluster: registration with the cluster services, this node's membership, and their events.
// The SDK's membership callback: the member and master flags, the cluster's
// identity, and the services that follow this node's membership.
#include "cluster/membership.h"

#include <atomic>
#include <exception>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "zubaff/failover.h"
#include "cluster/clusteridentity.h"
#include "cluster/resourcewatchhooks.h"
#include "cluster/statushooks.h"
#include "cluster/takeover.h"
#include "zub/zuberror.h"
#include "zub/zublog.h"
#include "zubeng/errors.h"
#include "zubeng/registration.h"
#include "zubeng/status.h"
#include "zubeng/vekhandle.h"

std::atomic<uint8_t> g_bMember{0};
std::atomic<uint8_t> g_bMaster{0};

namespace {

std::atomic<bool> g_bLeaving{false};
uint32_t g_dwMembers = 0;  // the member mask of the last join notification

// A node left: the resources this cluster holds may be on their way to
// another node (takeover.h).
void NodeLeft() {
  std::vector<std::string> held;
  std::list<XZUBRESOURCENAME> names;
  if (ZUBENG_GetResourceNames(&names, false) == ERR_SUCCESS)
    for (const XZUBRESOURCENAME& n : names) {
      // Primary here, or changing as the services' last event told this node.
      int state = 1;
      bool changing = false;
      g_cxStatus.CheckChanging(n.szName, changing);
      if ((g_cxStatus.GetResourceState(n.szName, state) == ERR_SUCCESS && state == 0) || changing)
        held.emplace_back(n.szName);
    }
  ZubEng::Takeover().NodeLeft(ZubEng::TakeoverNow(), held);
  ZUBLIB_Log(LOG_NOTICE, "Master(290.r862): A node left the cluster: %zu resource(s) held here read as changing for "
             "%d s, while the cluster services may start them on another node", held.size(),
             static_cast<int>(ZubEng::kTakeoverSeconds));
}

// One notification at a time: the SDK's thread and the leave that
// ZUBLIB_MasterDeinit plays on the main thread must not interleave, or a
// master edge could be seen twice or not at all.
std::mutex& CallbackMutex() {
  static std::mutex mutex;
  return mutex;
}

void Joined(VEK_HANDLE handle, uint32_t memberMask, uint32_t masterMask) {
  const bool lost = g_bMember.load() && (g_dwMembers & ~memberMask) != 0;
  g_dwMembers = memberMask;
  if (lost) NodeLeft();
  if (g_strClusterDN.IsEmpty()) {
    // Each logs its own failure; the node is a member all the same.
    ZUBENG_GetClusterDN(handle);
    ZUBENG_GetClusterName(handle);
    ZUBENG_GetClusterIPAddress(handle);
  }
  uint32_t nodeNumber = 0;
  bool haveNumber = VEK_NodeNumber(handle, &nodeNumber) == VEK_OK;

  bool wasMaster = g_bMaster.load() != 0;
  if (!g_bMember.load()) {
    ZubEng::StatusNodeJoin();
    g_bMember.store(1);
  }
  bool master = wasMaster;
  if (haveNumber && !ZubEng::MasterFromMask(nodeNumber, masterMask, &master))
    ZUBLIB_Log(LOG_ERR, "Master(262.r862): Node number %u out of range; master flag unchanged",
               nodeNumber);
  g_bMaster.store(master ? 1 : 0);

  ZubAff::MembershipChanged();
  if (!wasMaster && master) ZUBENG_ScheduleNewMasterWork();
}

void Left() {
  g_dwMembers = 0;
  g_bMaster.store(0);
  g_bMember.store(0);
  ZubAff::MembershipChanged();
  ZubEng::ResourceWatchNodeLeave();
  ZubEng::StatusNodeLeave();
  ZubEng::ClearClusterIdentity();
}

}  // namespace

bool ZubEng::MasterFromMask(uint32_t nodeNumber, uint32_t masterMask, bool* master) {
  if (nodeNumber >= 32) return false;
  *master = (1u << nodeNumber) == masterMask;
  return true;
}

void ZubEng::SetLeaving(bool leaving) { g_bLeaving.store(leaving); }

extern "C" int ZUBLIB_EpochChangeCallback(VEK_HANDLE handle, uint32_t, int joined, uint32_t memberMask,
                                          uint32_t masterMask) {
  try {
    std::lock_guard<std::mutex> lock(CallbackMutex());
    if (joined) {
      if (g_bLeaving.load()) return 0;
      Joined(handle, memberMask, masterMask);
    } else {
      Left();
    }
    ZUBLIB_Log(LOG_INFO, "Master(282.r862): Received notification of an VEK epoch change: Member=%d, Master=%d",
               static_cast<int>(g_bMember.load()), static_cast<int>(g_bMaster.load()));
  } catch (std::exception& e) {
    ZUBENG_TranslateStdException(e, "Master(282.r862):");
  } catch (...) {
    ZUBLIB_Log(LOG_ERR, "Master(282.r862): Membership change not handled");
  }
  return 0;
}
