// Handing the failover's retry list between the daemons the engine plays.
#include "simretry.h"

#include "migration/failoverretry.h"

namespace zubsim {

void CSimRetries::Load(const std::string& cluster, int node, int ends) {
  ZubMig::ForgetAllFailovers();
  auto it = m_held.find({cluster, node});
  if (it == m_held.end() || it->second.ends != ends) return;
  for (const _XZUBMIGRATEDATA& request : it->second.requests) ZubMig::RememberFailover(request);
}

void CSimRetries::Save(const std::string& cluster, int node, int ends) {
  m_held[{cluster, node}] = {ends, ZubMig::RememberedFailoverRequests()};
  ZubMig::ForgetAllFailovers();
}

}  // namespace zubsim
