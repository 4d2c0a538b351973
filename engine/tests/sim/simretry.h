// The failover's retry list of each simulated daemon: the engine keeps one
// list in memory, which goes with the node the engine plays and ends with
// that node's daemon.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "zub/zubrecords.h"

namespace zubsim {

class CSimRetries {
 public:
  // The engine now plays `node` of `cluster`, whose daemon ended `ends` times.
  void Load(const std::string& cluster, int node, int ends);
  // What the engine remembers goes back to that daemon (unless it ended).
  void Save(const std::string& cluster, int node, int ends);

 private:
  struct XHeld {
    int ends = 0;
    std::vector<_XZUBMIGRATEDATA> requests;
  };
  std::map<std::pair<std::string, int>, XHeld> m_held;
};

}  // namespace zubsim
