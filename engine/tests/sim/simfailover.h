// Failover's election and rules run by the engine for one simulated cluster:
// the health tables it holds, built from the links; the rules' migrate
// requests and retries are the engine's own.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "simworld.h"
#include "zub/zubrecords.h"

namespace zubsim {

class CSimFailover {
 public:
  explicit CSimFailover(const CSimWorld& world);
  ~CSimFailover();

  // One election at `actor` (the engine plays it: its name is set) over the
  // tables that reach it. Its rules hand their requests, and the retries of
  // those that did not land, to work items of the engine's own.
  void Round(const std::string& actor);
  // Whether the tables that reach `actor` hold `cluster` lost, by failover's
  // own judgement.
  bool HeldLost(const std::string& actor, const std::string& cluster);

 private:
  struct XState;
  // Puts `actor`'s record, its own table and the tables that reach it in
  // failover's place (its lock held), runs `judge`, then puts back what was there.
  void AsActor(const std::string& actor, const std::function<void()>& judge);
  const CSimWorld& m_world;
  // Failover's own copy of each cluster's record (its marks live there).
  std::map<std::string, std::unique_ptr<XState>> m_states;
};

}  // namespace zubsim
