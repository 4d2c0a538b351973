// One seeded sequence: draw the steps, apply them to the world and the group,
// let each settle, check the group after each.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "simgroup.h"
#include "simsteps.h"
#include "simworld.h"

namespace zubsim {

using GroupMaker = std::function<std::unique_ptr<CSimGroup>(CSimWorld&)>;

struct XSimResult {
  bool ok = true;
  std::string report;  // on a failure: the seed, the steps up to it, what broke and the group
  // What the sequence did: the engine's log, the time each step settled and
  // the group at the end. A seed replays with the same digest, alone or in a range.
  uint64_t digest = 0;
};

// The group's clusters in order of preference, and its resources.
const std::vector<std::string>& GroupClusters();
const std::vector<std::string>& GroupResources();

// The group of GroupClusters() and GroupResources(); `steps` steps drawn
// from `seed`.
XSimResult RunSequence(uint64_t seed, const GroupMaker& makeGroup, size_t steps = 12);

}  // namespace zubsim
