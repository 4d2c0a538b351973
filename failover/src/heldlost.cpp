// The group's judgement that a cluster is lost: its own failover rules over
// the health tables held here, not one slow or missing answer.
#include <string>

#include "affinternal.h"
#include "zub/zubnames.h"

namespace ZubAff {

namespace {

// This cluster's own view of `cluster` right now: seconds its connection
// has been down (0 while up, -1 when the table has no entry for it).
int64_t OwnView(const std::string& cluster) {
  if (!g_LocalHealthTable) return -1;
  for (const auto& e : g_LocalHealthTable->entries)
    if (zub::SameName(e.first, cluster)) return static_cast<int64_t>(e.second.connectionStatus);
  return -1;
}

}  // namespace

bool HeldUnreachable(const std::string& cluster) {
  std::lock_guard<std::recursive_mutex> lock(__aff_mutex);
  if (!g_pxCluster || cluster.empty() || IsThisCluster(cluster)) return false;
  // Down now as this cluster sees it, and down long enough for the rules.
  if (OwnView(cluster) <= 0) return false;
  for (const std::string& name : Unhealthy(LatestHeld(), false))
    if (zub::SameName(name, cluster)) return true;
  return false;
}

}  // namespace ZubAff
