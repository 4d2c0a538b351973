// Starts judged against what their asking request was told just before.
#include "simtold.h"

#include "migration/liveplace.h"
#include "zub/zubnames.h"

namespace zubsim {

// Tuples compare element by element and "" sorts first, so lower_bound from empty strings lands on
// the first key of the ending request; every one of its keys is erased, and m_request goes back to
// the request it interrupted.
CSimTold::CRequest::~CRequest() {
  // Its answers are judged only while its onlines run, all inside it.
  const uint64_t ended = m_told.m_request;
  for (auto it = m_told.m_told.lower_bound(XKey(ended, "", "", ""));
       it != m_told.m_told.end() && std::get<0>(it->first) == ended;)
    it = m_told.m_told.erase(it);
  m_told.m_request = m_outer;
}

// Each resource's entry overwrites an earlier one from the same asker and cluster in this request,
// so only the last answer counts; `running` stays false when `places` leaves the resource out, and
// `changes` keeps the services' ask count for Judge.
void CSimTold::Answered(const std::string& asker, const std::string& cluster, const char* resource, int64_t askedAt,
                        const std::vector<ZubMig::XResourcePlace>& places) {
  const bool all = std::string(resource) == "*";
  for (const std::string& r : m_world.Resources()) {
    if (!all && !zub::SameName(r.c_str(), resource)) continue;
    XTold told;
    told.askedAt = askedAt;
    told.changes = m_world.At(cluster).services.at(r).asked;
    for (const ZubMig::XResourcePlace& p : places)
      if (zub::SameName(p.resource.c_str(), r.c_str())) told.running = p.place == ZubMig::PLACE_RUNNING;
    m_told[XKey(m_request, asker, cluster, r)] = told;
  }
}

// Erasing rather than marking lets a failed later ask cancel an earlier "running" answer.
void CSimTold::Unanswered(const std::string& asker, const std::string& cluster, const char* resource) {
  const bool all = std::string(resource) == "*";
  for (const std::string& r : m_world.Resources())
    if (all || zub::SameName(r.c_str(), resource)) m_told.erase(XKey(m_request, asker, cluster, r));
}

// A start breaks the rule only when another holder answered "running" no later than askedAt and at
// most the ask bound before it, and no change was asked of that copy since. With a bound of 30 and
// an answer at t=10, an online asked at t=35 is judged, while one asked at t=45 is not.
std::string CSimTold::Judge(const std::string& asker, uint64_t request, const std::string& cluster,
                            const std::string& resource, int64_t askedAt) const {
  const int64_t bound = ZubMig::CLivePlace::AskBoundSeconds();
  for (const std::string& c : m_world.Holders(resource)) {
    if (c == cluster) continue;
    auto it = m_told.find(XKey(request, asker, c, resource));
    if (it == m_told.end() || !it->second.running) continue;
    if (it->second.askedAt > askedAt || askedAt - it->second.askedAt > bound) continue;
    if (m_world.At(c).services.at(resource).asked != it->second.changes) continue;
    return resource + " was started at " + cluster + " on the online " + asker + " asked at t=" +
           std::to_string(askedAt) + ", though " + c + " had answered that request of " + asker + " at t=" +
           std::to_string(it->second.askedAt) + " that it runs it, and still does";
  }
  return "";
}

}  // namespace zubsim
