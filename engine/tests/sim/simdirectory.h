// The acting cluster's directory object as the simulated group holds it: it
// answers, refuses writes while it fails, and now and then takes seconds
// (the group moves on meanwhile) or applies a write whose answer is lost.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "migration/clusterlist.h"
#include "simheldwrites.h"
#include "simops.h"
#include "simworld.h"

namespace zubsim {

class CSimDirectory : public ZubMig::IClusterObject {
 public:
  CSimDirectory(CSimWorld& world, CSimOps& ops) : m_world(world), m_ops(ops), m_held(world, world.Seed()) {}
  bool Values(const char* attribute, std::vector<std::string>* values) override;
  // Runs once a read has been answered: another node's write may land
  // between a node's read of a list and its write of it.
  void SetAfterRead(std::function<void(const char* attribute)> after) { m_afterRead = std::move(after); }
  bool Modify(const char* attribute, EChange change, const std::vector<std::string>& values) override;

 private:
  // A slow call: the directory answers some seconds later.
  void Wait();

  CSimWorld& m_world;
  CSimOps& m_ops;
  CSimHeldWrites m_held;
  std::function<void(const char* attribute)> m_afterRead;
};

}  // namespace zubsim
