// A start asked by a cluster that was just told a copy runs elsewhere: a
// migration's online (and its fallback's, a resume's, a failover's) is
// asked only where no cluster that answered the asker runs the resource.
// Seen from outside: the transport carried a peer's answer that it runs
// the resource to the asker within the ask bound before the asker's online
// reached the starting cluster, its last ask of that peer before (answered
// or not), and that copy still runs, unchanged since.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "migration/clusterops.h"
#include "simworld.h"

namespace zubsim {

class CSimTold {
 public:
  explicit CSimTold(CSimWorld& world) : m_world(world) {}

  // `asker` asked `cluster` (itself too) at `askedAt` about `resource`
  // ("*": every one) and got `places` back.
  void Answered(const std::string& asker, const std::string& cluster, const char* resource, int64_t askedAt,
                const std::vector<ZubMig::XResourcePlace>& places);
  // `asker`'s read of `cluster` about `resource` got no answer: its last
  // word from there is that it could not ask.
  void Unanswered(const std::string& asker, const std::string& cluster, const char* resource);
  // `cluster`'s services start `resource` on an online `asker` asked of it
  // at `askedAt`: "" or what broke the rule.
  std::string Judge(const std::string& asker, const std::string& cluster, const std::string& resource,
                    int64_t askedAt) const;

 private:
  struct XTold {
    int64_t askedAt = 0;
    bool running = false;
    unsigned changes = 0;  // the services' count of changes asked when it answered
  };
  CSimWorld& m_world;
  // (asker, cluster, resource): the last answer
  std::map<std::tuple<std::string, std::string, std::string>, XTold> m_told;
};

}  // namespace zubsim
