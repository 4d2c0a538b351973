// A cluster's own start as its daemon knows it: once that daemon has asked
// its services to start a copy, it waits for the copy to run (up to the
// online's time-out) and so knows that the resource changes there, whatever
// its services answer meanwhile. An answer "cannot read its services" about
// that resource from that daemon, while its services still load it on its
// ask, hides a change its daemon knew of: a peer that started its own copy
// on such an answer started it beside one it could have been told of.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "migration/clusterops.h"
#include "simworld.h"

namespace zubsim {

class CSimOwnStarts {
 public:
  explicit CSimOwnStarts(CSimWorld& world) : m_world(world) {}

  // `cluster`'s services are asked to start `resource` now by the daemon
  // of its node `node`.
  void Starting(const std::string& cluster, const std::string& resource, int node);
  // `cluster` answered `asker` with `places` now.
  void Answered(const std::string& asker, const std::string& cluster,
                const std::vector<ZubMig::XResourcePlace>& places);
  // Whether `cluster` answered `asker` at or after `since` that it cannot
  // read its services for `resource` while its daemon's own start of it
  // was under way.
  bool HidStart(const std::string& asker, const std::string& cluster, const std::string& resource,
                int64_t since) const;

 private:
  struct XStart {
    int64_t at = 0;
    int node = 0, incarnation = 0, ends = 0;
    unsigned asked = 0;  // the services' count of changes asked, this start's
  };
  CSimWorld& m_world;
  std::map<std::pair<std::string, std::string>, XStart> m_started;  // by cluster and resource
  // (asker, cluster, resource): when such an answer was last given
  std::map<std::tuple<std::string, std::string, std::string>, int64_t> m_hidden;
};

}  // namespace zubsim
