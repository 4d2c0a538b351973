// A copy started on reads older than their bound: a decision acts only on
// what the group said within the ask bound. Seen from outside: a copy ran
// at another cluster since before the bound began, and the starting
// cluster's daemon could ask that cluster whenever it ran within the bound
// (and got no answer that it cannot read its services while its online
// ran), so every read the start may rest on showed that copy.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "simworld.h"

namespace zubsim {

class CSimPeers;

class CSimFreshness {
 public:
  CSimFreshness(CSimWorld& world, const CSimPeers& peers);
  // Just before `cluster`'s services start a copy of `resource`: "" or what
  // broke the bound. A holder that answered `cluster` since `unknownSince`
  // that it cannot read its services may be owed the offline instead.
  std::string Judge(const std::string& cluster, const std::string& resource, int64_t unknownSince) const;

 private:
  // Each second: which clusters hold which resource since when, and when
  // each cluster's running daemon last could not talk to each other.
  void Look();

  CSimWorld& m_world;
  const CSimPeers& m_peers;
  struct XHeld {
    int64_t since = -1;  // -1: not held
    unsigned asked = 0;  // the services' count of changes asked when last looked
  };
  std::map<std::pair<std::string, std::string>, XHeld> m_held;       // by cluster and resource
  std::map<std::pair<std::string, std::string>, int64_t> m_apart;   // by (asker, cluster): the last second apart
};

}  // namespace zubsim
