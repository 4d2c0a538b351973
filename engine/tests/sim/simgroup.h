// What acts in the simulated group: the clusters' engines, asked one step at
// a time. The runner owns the world (services, links, faults); a group turns
// requests into what the engines do to it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "simsteps.h"

namespace zubsim {

// A migration the engine accepted (the caller got 0), as it resolved it, and
// how many clusters ran the resource as it was accepted; with where the
// migrations of it that were listed under way then were headed.
// Or, with `startedAt`, no migration: another administrator's online of the
// resource had that cluster's services start a copy (it may come while a
// migration runs): a migration accepted before it may rightly end there too.
struct XAccepted {
  std::string resource, source, destination;
  size_t copies = 0;
  std::vector<std::string> listed;
  std::string startedAt;
};

class CSimWorld;

class CSimGroup {
 public:
  virtual ~CSimGroup() = default;
  // A migrate request at a node of `actor` (its master node unless
  // `atMaster` is false), source and destination as the caller wrote them.
  virtual void Migrate(const std::string& actor, const std::string& resource, const std::string& source,
                       const std::string& destination, bool atMaster = true) = 0;
  virtual void Online(const std::string& actor, const std::string& resource, bool atMaster = true) = 0;
  virtual void Offline(const std::string& actor, const std::string& resource) = 0;
  // A request that another node asks while the next one runs: it runs at
  // the `call`-th call the engine makes into the group (or not at all).
  virtual void Meanwhile(EStepKind, const std::string& /*actor*/, const std::string& /*resource*/, bool /*atMaster*/,
                         int /*call*/) {}
  // The migrations accepted since the last call.
  virtual std::vector<XAccepted> Accepted() { return {}; }
  // One failover round: `actor` elects a master cluster and, when it is the
  // one, applies the rules (every peer's table as the links let it be seen).
  virtual void FailoverRound(const std::string& actor) = 0;
  // The periodic work of `actor`'s master node: the status refresh and the
  // peers' reports (heals follow from them).
  virtual void Refresh(const std::string& actor) = 0;
  // `cluster`'s daemon starts (again) on its master node.
  virtual void Started(const std::string& cluster) = 0;
  // A new step begins; what the group says of the last one goes into a failure's report.
  virtual void NewStep() {}
  virtual std::string Trace() const { return ""; }
  // What the group did so far, the same whenever its seed replays (simrun.h).
  virtual uint64_t Digest() const { return 0; }
  // Once settled: what the group's own records show was lost ("" when nothing).
  virtual std::string Lost() { return ""; }
};

}  // namespace zubsim
