// Migration: moving a resource between clusters, the source's clean-up, and offlines owed to it.
// Migrations under way. Each is kept in the cluster's directory object from
// the step that takes the resource offline at its source until it ends, so
// that a daemon that ends in the middle of one (killed, stopped, its node
// lost) does not take it along: the next daemon on that node, or the master
// once the node has left the cluster, finishes it from where the resource
// runs then (ZUBENG_ResumeMigrations).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ZubMig {

struct XUnderWay {
  std::string resource, source, destination;
  int node = -1;  // the number of the node whose daemon runs it
};

// The attribute of the cluster object that holds them, one value each:
// resource, source, destination and node number, tabs apart.
constexpr const char* kUnderWayAttribute = "vEKZUBMigrations";

// The migration of `m` (node: this one) is about to take its resource
// offline; it goes into the cluster's list. False, logged, when it could
// not: the migration goes on, and should it end in doubt this daemon keeps
// the entry itself, writes it again and finishes it from there.
bool BeginUnderWay(XUnderWay* m);
// It ended. `keep` leaves its entry for the next daemon to finish (this one
// stops in the middle of it, or could not decide yet).
void EndUnderWay(const XUnderWay& m, bool keep);

// Whether a listed migration that this daemon does not run is left to it:
// this node's (its last daemon's), or, on the master, one of a node that is
// no longer a member (`members`: a bit per member node).
bool LeftToThisDaemon(const XUnderWay& m, int node, uint32_t members, bool master);

// Tests: where the list is kept and which node this is.
class IUnderWayStore {
 public:
  virtual ~IUnderWayStore();
  virtual bool Read(std::vector<XUnderWay>* list) = 0;
  // One entry in or out, leaving the others as they are; true once the
  // list holds it (no longer holds it).
  virtual bool Add(const XUnderWay& m) = 0;
  virtual bool Remove(const XUnderWay& m) = 0;
  // This node's number and the mask of the cluster's member nodes; false
  // when the cluster services cannot tell.
  virtual bool Node(int* node, uint32_t* members) = 0;
};
// Null: the directory and the cluster services again.
void SetUnderWayStore(IUnderWayStore* store);
// The directory and the cluster services, for a test store that wraps them.
IUnderWayStore& DirectoryUnderWayStore();
// Tests: what this daemon holds in memory goes, as when it starts again.
void ForgetUnderWayInMemory();
// Tests: the entries the directory did not take, which this daemon keeps
// itself (a simulation that plays many daemons in one process swaps them).
std::vector<XUnderWay> UnstoredUnderWay();
void SetUnstoredUnderWay(const std::vector<XUnderWay>& list);

}  // namespace ZubMig
