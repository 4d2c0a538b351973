// Migration: moving a resource between clusters, the source's clean-up, and offlines owed to it.
// The group's word before an online asked for here: a resource of the group
// is started only where no peer that can be asked runs it or is changing it.
#include <exception>
#include <string>
#include <vector>

#include "liveplace.h"
#include "zub/zuberror.h"
#include "zub/zublog.h"
#include "zubeng/errors.h"
#include "zubeng/resources.h"
#include "zubeng/status.h"

namespace {

uint32_t CheckOnline(const char* resource) {
  int enabled = 0;
  if (ZUBENG_IsZubEnabled(resource, &enabled) != ERR_SUCCESS || !enabled) return ERR_SUCCESS;
  std::vector<std::string> peers;
  for (const std::string& c : ZubMig::Ops().Clusters(resource))
    if (!ZUBENG_IsThisCluster(c.c_str())) peers.push_back(c);
  if (peers.empty()) return ERR_SUCCESS;
  ZubMig::CLivePlace live;
  live.Read(resource, 0, peers);
  std::vector<std::string> there = live.Where(resource, ZubMig::PLACE_RUNNING);
  const std::vector<std::string> changing = live.Where(resource, ZubMig::PLACE_CHANGING);
  there.insert(there.end(), changing.begin(), changing.end());
  const std::string where = live.Describe(resource);
  if (there.empty()) {
    if (live.Unreadable().empty()) return ERR_SUCCESS;
    // A copy started beside one that could not be seen would outlive the
    // heal: nothing owes its offline.
    ZUBLIB_Log(LOG_ERR, "Resource(451.r862): Not onlining resource %s: cluster %s could not be asked and may run it (%s).",
               resource, live.Unreadable().front().first.c_str(), where.c_str());
    return ERR_INVALID_RESOURCE_STATE;
  }
  ZUBLIB_Log(LOG_ERR, "Resource(453.r862): Not onlining resource %s: it is %s at cluster %s (%s).", resource,
             live.At(there.front().c_str(), resource) == ZubMig::PLACE_RUNNING ? "running" : "changing",
             there.front().c_str(), where.c_str());
  return ERR_INVALID_RESOURCE_STATE;
}

}  // namespace

uint32_t ZUBENG_OnlineAllowed(const char* resource) {
  // The check runs inside C entries: nothing may leave it but a code, and
  // a check that could not be made allows nothing.
  try {
    return CheckOnline(resource);
  } catch (std::exception& e) {
    return ZUBENG_TranslateStdException(e, "Resource(452.r862):");
  } catch (...) {
    return ERR_UNKNOWN;
  }
}
