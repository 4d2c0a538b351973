// What the caller of an online heard: the engine's entry answers over the
// daemon's request channel, whose caller stops waiting after its response
// time-out (the setting "ipcResponseTimeout") and takes the request as
// failed. A request its caller gave up on starts no copy.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "simworld.h"

namespace zubsim {

class CSimCallers {
 public:
  explicit CSimCallers(CSimWorld& world) : m_world(world) {}

  // An online of `resource` is asked of `cluster`'s entry now.
  void Asking(const std::string& cluster, const std::string& resource);
  // Its entry answered now; the work it queued runs until Ended.
  void Answered(const std::string& cluster, const std::string& resource);
  void Ended(const std::string& cluster, const std::string& resource);
  // `cluster`'s services start `resource` now.
  void Starting(const std::string& cluster, const std::string& resource);

 private:
  struct XAsked {
    int64_t since = 0;
    int64_t answered = -1;  // how long its answer took once it came
    bool gaveUp = false;
  };
  CSimWorld& m_world;
  // By cluster and resource, the requests under way, the innermost last
  // (another node's request may run while one waits).
  std::map<std::pair<std::string, std::string>, std::vector<XAsked>> m_asked;
};

}  // namespace zubsim
