// The acting cluster's services as the engine's online and offline work
// items reach them: resource queries and changes on the simulated services,
// node names, device scans that take seconds, and the resource events its
// watch hears. A daemon that ended reaches nothing and hears nothing more.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <utility>

#include "cluster/clusterservices.h"
#include "simops.h"
#include "simturns.h"
#include "simworld.h"

namespace zubsim {

class CSimServices : public ZubClu::IServices {
 public:
  CSimServices(CSimWorld& world, CSimOps& ops, CSimTurns& turns)
      : m_world(world), m_ops(ops), m_turns(turns), m_slow(world.Seed() ^ 0x51c0a11ull) {}

  _VEK_RETURN Control(int operation, VEK_RESOURCE* record) override;
  int RefreshConfiguration() override { return 0; }
  _VEK_RETURN NumberResources(uint32_t* count) override;
  _VEK_RETURN ListResources(uint32_t count, VEK_RESOURCE** records) override;
  _VEK_RETURN NodeName(uint32_t number, char* name) override;
  void ScanDevices() override;

  // Runs just before the services start a copy at `cluster` (the group's rules are checked there).
  void SetBeforeStart(std::function<void(const std::string& cluster, const std::string& resource)> before) {
    m_beforeStart = std::move(before);
  }
  // The acting cluster's resources that changed since the engine last heard
  // of them, as events to its watch; a daemon that ended lets its waiters go.
  void Deliver();
  // When the engine last asked the services for a change (before a frozen
  // daemon's call went through).
  int64_t AskedAt() const { return m_askedAt; }
  // The engine takes up the acting cluster: what its services show now is
  // what its daemon last heard.
  void Hear();
  // The node of the acting cluster whose daemon the engine plays: each
  // node's daemon hears the services' events on its own.
  void PlayNode(int node) { m_node = node; }

 private:
  // The SDK's state of the resource at the acting cluster.
  int State(const std::string& resource) const;
  // `seconds` of the clock pass inside a call: a work item sleeps its turns.
  void Take(int seconds);
  // How long a query, online or offline takes this time (0: at once).
  int CallSeconds();
  // The services' event for the resource, as the acting daemon's watch hears it.
  void Tell(const std::string& resource, int state);

  CSimWorld& m_world;
  CSimOps& m_ops;
  CSimTurns& m_turns;
  CSimRandom m_slow;  // its own stream: the other draws stay as they were
  std::function<void(const std::string&, const std::string&)> m_beforeStart;
  // By cluster, node and resource: the last state told.
  std::map<std::tuple<std::string, int, std::string>, int> m_heard;
  int m_node = 0;
  int64_t m_askedAt = 0;
};

}  // namespace zubsim
