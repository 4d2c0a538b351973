// The callers of onlines and how long they wait.
#include "simcaller.h"

#include "zubeng/settings.h"

namespace zubsim {

void CSimCallers::Asking(const std::string& cluster, const std::string& resource) {
  // Each request pushes a record, so a nested request from another node sits above the one still
  // waiting; Answered and Ended act on the top record.
  m_asked[{cluster, resource}].push_back(XAsked{m_world.Now()});
}

void CSimCallers::Answered(const std::string& cluster, const std::string& resource) {
  std::vector<XAsked>& asked = m_asked[{cluster, resource}];
  if (asked.empty()) return;
  XAsked& a = asked.back();
  a.answered = m_world.Now() - a.since;
  // The timeout is read again at each answer; an answer that took exactly the timeout still counts
  // as heard.
  a.gaveUp = a.answered > g_cxSettings.GetSecondsSetting("ipcResponseTimeout", 45);
}

void CSimCallers::Ended(const std::string& cluster, const std::string& resource) {
  std::vector<XAsked>& asked = m_asked[{cluster, resource}];
  if (!asked.empty()) asked.pop_back();
}

void CSimCallers::Starting(const std::string& cluster, const std::string& resource) {
  const std::vector<XAsked>& asked = m_asked[{cluster, resource}];
  // Only the innermost request is judged, and a start with no request under way never breaks the
  // run.
  if (asked.empty() || !asked.back().gaveUp) return;
  m_world.Broke(resource + " was started at " + cluster + " after its caller gave up: the online's answer took " +
                std::to_string(asked.back().answered) + " s, past the caller's " +
                std::to_string(g_cxSettings.GetSecondsSetting("ipcResponseTimeout", 45)) + " s");
}

}  // namespace zubsim
