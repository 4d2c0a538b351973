// Claimants that all refused while one could have gone on.
#include "simclaimants.h"

#include <set>

#include "migration/liveplace.h"

namespace zubsim {

namespace {

bool Names(const std::vector<std::string>& values, const std::string& resource) {
  for (const std::string& v : values)
    if (v.compare(0, resource.size() + 1, resource + "\t") == 0) return true;
  return false;
}

}  // namespace

bool CSimClaimants::Healthy(const std::string& resource) const {
  if (!m_world.Holders(resource).empty() || m_world.LoadFailed(resource)) return false;
  for (const std::string& a : m_world.Clusters()) {
    const XCluster& x = m_world.At(a);
    if (x.directoryFails || x.unreadableUntil > m_world.Now()) return false;
    for (const std::string& b : m_world.Clusters())
      if (!m_world.Talks(a, b)) return false;
    for (const XOwed& o : x.owed)
      if (o.resource == resource) return false;
    // A node it held left just now: its services may start it there again.
    if (x.takeover->MayRestart(resource.c_str(), m_world.Now())) return false;
    for (const auto& list : x.directory)
      if (Names(list.second, resource)) return false;
    for (const auto& held : x.underWayMemory)
      if (Names(held.second, resource)) return false;
  }
  return true;
}

unsigned CSimClaimants::Changes(const std::string& resource) const {
  unsigned asked = 0;
  for (const std::string& c : m_world.Clusters()) asked += m_world.At(c).services.at(resource).asked;
  return asked;
}

int CSimClaimants::Incarnations() const {
  int sum = 0;
  for (const std::string& c : m_world.Clusters()) sum += m_world.At(c).incarnation;
  return sum;
}

void CSimClaimants::Asking(const std::string& cluster, const std::string& resource) {
  XClaim c;
  c.cluster = cluster;
  c.resource = resource;
  c.asked = m_world.Now();
  c.healthy = Healthy(resource);
  c.struck = m_world.Struck();
  c.links = m_world.LinkChanges();
  c.changes = Changes(resource);
  c.incarnations = Incarnations();
  m_open.push_back(c);
}

void CSimClaimants::Answered(const std::string& cluster, const std::string& resource, uint32_t rc) {
  if (m_open.empty() || m_open.back().cluster != cluster || m_open.back().resource != resource) return;
  XClaim c = m_open.back();
  m_open.pop_back();
  c.answered = m_world.Now();
  c.rc = rc;
  // Nothing moved while it was under way: no fault struck, no link changed,
  // no daemon stopped or moved, nothing else asked the services to change
  // it; and its answer came within one read's bound, as no claimant stood still.
  bool still = true;
  for (const std::string& x : m_world.Clusters()) still = still && m_world.At(x).daemonSince < c.asked;
  c.healthy = c.healthy && still && Healthy(resource) && c.struck == m_world.Struck() &&
              c.links == m_world.LinkChanges() && c.changes == Changes(resource) &&
              c.incarnations == Incarnations() &&
              c.answered - c.asked <= static_cast<int64_t>(ZubMig::CLivePlace::AskBoundSeconds());
  m_claims.push_back(c);
}

void CSimClaimants::OfflineAsked(const std::string& resource) {
  m_lost.erase(resource);
  for (XClaim& c : m_claims)
    if (c.resource == resource) c.healthy = false;
}

std::string CSimClaimants::Check() {
  // Claims of one resource whose windows overlap (each asked before the
  // other was answered) claimed at about the same time; such a group at two
  // or more clusters, every one refused and healthy, lost a copy.
  std::vector<bool> seen(m_claims.size());
  for (size_t i = 0; i < m_claims.size(); ++i) {
    if (seen[i]) continue;
    std::vector<size_t> group{i};
    seen[i] = true;
    for (size_t k = 0; k < group.size(); ++k)
      for (size_t j = 0; j < m_claims.size(); ++j) {
        const XClaim& a = m_claims[group[k]];
        const XClaim& b = m_claims[j];
        if (seen[j] || b.resource != a.resource || b.asked > a.answered || a.asked > b.answered) continue;
        seen[j] = true;
        group.push_back(j);
      }
    std::set<std::string> clusters;
    bool refused = true;
    std::string text;
    for (size_t g : group) {
      const XClaim& c = m_claims[g];
      clusters.insert(c.cluster);
      refused = refused && c.rc != 0 && c.healthy;
      text += (text.empty() ? "" : ", ") + c.cluster + " (asked t=" + std::to_string(c.asked) + ", answered " +
              std::to_string(c.rc) + " at t=" + std::to_string(c.answered) + ")";
    }
    if (refused && clusters.size() > 1)
      m_lost[m_claims[i].resource] = "every online of " + m_claims[i].resource +
                                     " asked at about the same time was refused while the group could run it: " + text;
  }
  m_claims.clear();
  // A copy that runs (started since), or a load of it that failed, followed.
  for (auto it = m_lost.begin(); it != m_lost.end();)
    if (!m_world.Holders(it->first).empty() || m_world.LoadFailed(it->first)) it = m_lost.erase(it);
    else ++it;
  for (const std::string& a : m_world.Clusters())
    for (const std::string& b : m_world.Clusters())
      if (!m_world.Talks(a, b)) return "";
  return m_lost.empty() ? "" : m_lost.begin()->second + ", and no copy ran since";
}

}  // namespace zubsim
