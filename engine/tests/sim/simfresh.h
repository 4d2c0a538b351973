// The group's word a start stands on, as the transport saw it: the answers
// each cluster got from its peers about a resource and when it asked for
// them. A copy starts only on answers asked for within the ask bound of the
// moment the cluster's services are asked to start it, from more than half
// of the group (the starting cluster included).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "migration/clusterops.h"
#include "simworld.h"

namespace zubsim {

class CSimFreshReads {
 public:
  explicit CSimFreshReads(CSimWorld& world) : m_world(world) {}

  // `asker` asked `cluster` at `askedAt` about `resource` ("*": every one)
  // and got `places` back.
  void Answered(const std::string& asker, const std::string& cluster, const char* resource, int64_t askedAt,
                const std::vector<ZubMig::XResourcePlace>& places);
  // The services of `cluster` were asked at `askedAt` to start `resource`,
  // and start it now: a start on too few fresh answers breaks the rule.
  void Starting(const std::string& cluster, const std::string& resource, int64_t askedAt);

 private:
  CSimWorld& m_world;
  // (asker, peer, resource): when the last answer that told about it was asked for
  std::map<std::tuple<std::string, std::string, std::string>, int64_t> m_answered;
};

}  // namespace zubsim
