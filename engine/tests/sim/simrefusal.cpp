// Onlines refused to another claimant, followed up to a copy that runs.
#include "simrefusal.h"

#include <string.h>

namespace zubsim {

namespace {

// "<prefix><resource> at cluster <at>: cluster <claimant> ..." of the log lines that refuse to a claimant.
bool Parse(const char* line, const char* prefix, std::string* resource, std::string* at, std::string* claimant) {
  if (strncmp(line, prefix, strlen(prefix)) != 0) return false;
  const char* p = line + strlen(prefix);
  const char* end = strstr(p, " at cluster ");
  if (!end) return false;
  resource->assign(p, end);
  p = end + strlen(" at cluster ");
  end = strstr(p, ": cluster ");
  if (!end) return false;
  at->assign(p, end);
  p = end + strlen(": cluster ");
  end = strchr(p, ' ');
  if (!end) return false;
  claimant->assign(p, end);
  return true;
}

}  // namespace

void CSimRefusals::Heard(const char* line, int64_t now) {
  std::string resource, at, claimant;
  if (Parse(line, "Resource(463.r862): Not onlining resource ", &resource, &at, &claimant) ||
      Parse(line, "Resource(467.r862): Not onlining resource ", &resource, &at, &claimant)) {
    if (!m_administrator) m_pending[resource] = {at, claimant, now};
    return;
  }
  // An offline accepted since asks for no copy.
  static const char kOffline[] = "Resource(455.r862): Offlining resource ";
  if (strncmp(line, kOffline, sizeof kOffline - 1) != 0) return;
  const char* p = line + sizeof kOffline - 1;
  const char* end = strstr(p, ".  Status 0");
  if (end && end[strlen(".  Status 0")] == '\0') m_pending.erase(std::string(p, end));
}

std::string CSimRefusals::Check(const CSimWorld& world) {
  for (auto it = m_pending.begin(); it != m_pending.end();)
    if (!world.Holders(it->first).empty() || world.LoadFailed(it->first)) it = m_pending.erase(it);
    else ++it;
  // Only where the group answers: a cut-off minority may rightly start nothing.
  for (const std::string& a : world.Clusters())
    for (const std::string& b : world.Clusters())
      if (!world.Talks(a, b)) return "";
  if (m_pending.empty()) return "";
  const auto& p = *m_pending.begin();
  return p.first + " runs nowhere: its online at " + p.second.at + " was refused to claimant " + p.second.claimant +
         " at t=" + std::to_string(p.second.when) + ", and no online started it since";
}

}  // namespace zubsim
