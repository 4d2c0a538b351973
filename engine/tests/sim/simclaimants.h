// Onlines of one resource asked at about the same time at different
// clusters, every one refused, while the group could have run one: no copy
// may be lost to claimants that refuse on account of each other. Judged
// from the answers the callers got and from what the world did around them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "simworld.h"

namespace zubsim {

class CSimClaimants {
 public:
  explicit CSimClaimants(CSimWorld& world) : m_world(world) {}

  // An online of `resource` is asked of `cluster`'s entry now, and its answer came now.
  void Asking(const std::string& cluster, const std::string& resource);
  void Answered(const std::string& cluster, const std::string& resource, uint32_t rc);
  // An offline of `resource` was asked: it asks for no copy.
  void OfflineAsked(const std::string& resource);
  // After a settle: "" or the copy lost to refusals.
  std::string Check();

 private:
  struct XClaim {
    std::string cluster, resource;
    int64_t asked = 0, answered = -1;
    uint32_t rc = 0;
    bool healthy = false;
    // What the world had done when it was asked, to compare at its answer.
    unsigned struck = 0, links = 0, changes = 0;
    int incarnations = 0;
  };
  // The group healthy enough to run `resource`: every link up, every daemon
  // and directory answering, every cluster's services readable, the
  // resource nowhere, no load of it failed, no offline owed of it, no
  // migration of it listed under way, and no lost node's takeover that may
  // start it again.
  bool Healthy(const std::string& resource) const;
  unsigned Changes(const std::string& resource) const;
  int Incarnations() const;

  CSimWorld& m_world;
  std::vector<XClaim> m_open;    // asked, not yet answered, innermost last
  std::vector<XClaim> m_claims;  // answered, since the last check
  std::map<std::string, std::string> m_lost;  // by resource: what was lost, until a copy runs
};

}  // namespace zubsim
