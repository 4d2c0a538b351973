// Each simulated node's status cache of resource places.
#include "simstatus.h"

#include "zub/zubrecordops.h"
#include "zubeng/registration.h"
#include "zubeng/status.h"

namespace zubsim {

void CSimStatusRecords::Load(const std::string& cluster, int node, const std::vector<std::string>& resources) {
  std::map<std::string, std::string>& kept = m_location[{cluster, node}];
  // Put back as the cache had it, not as a move: no refresh of other nodes is asked.
  const uint8_t master = g_bMaster.exchange(0);
  for (const std::string& r : resources) g_cxStatus.UpdateResourceState(r.c_str(), kept[r].c_str(), RES_PRIMARY);
  g_bMaster.store(master);
}

void CSimStatusRecords::Save(const std::string& cluster, int node, const std::vector<std::string>& resources) {
  std::map<std::string, std::string>& kept = m_location[{cluster, node}];
  _XZUBRESOURCESTATUS* status = ZUBLIB_AllocResourceStatus();
  if (!status) return;
  for (const std::string& r : resources)
    if (g_cxStatus.GetResourceData(r.c_str(), status) == ERR_SUCCESS) kept[r] = status->szLocation;
  ZUBLIB_FreeResourceStatus(status, 1);
}

}  // namespace zubsim
