// Migration: moving a resource between clusters, the source's clean-up, and offlines owed to it.
// The one way a migration, a heal (CHealWork) and the online check read or
// act on a cluster of the group.
//
// Every read of where a resource runs and every offline, online, clean-up
// and record of a resource's state that these make goes through
// ZubMig::Ops(), never straight to the cluster services or a peer's object
// manager. The engine's own implementation talks to this cluster's services
// (through the handle the engine holds; an offline, online or clean-up
// there only while this node is the master node) and to every other
// cluster, and to this one from a node that is not its master, through the
// cluster's object manager. A test puts its own in place with
// ZubMig::SetOps, so that one process can play a whole group: the fake
// holds every cluster's state, and the engine's migration, heal and
// fallback code runs unchanged against it (on the test clock of
// CMigrateWork::SetClock).
//
// The interface only grows: callers of other branches build on it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ZubMig {

// Where a resource is in one cluster, as that cluster's services show it.
enum EPlace : int {
  PLACE_UNREADABLE = 0,  // the cluster could not be asked
  PLACE_OFFLINE,         // not running there (offline, or failed and stopped)
  PLACE_RUNNING,         // running there, nothing under way
  PLACE_CHANGING,        // loading, unloading, moving or any other change, or the engine's own work under way
};

// The text of a place for log lines: "unreadable", "offline", "running",
// "changing".
const char* PlaceText(EPlace place);

// One resource's place in the cluster that was asked.
struct XResourcePlace {
  std::string resource;
  EPlace place;
  // The cluster holds an owed offline of the resource itself (so that two
  // debts that cross are settled once).
  bool holdsDebt = false;
  // Changing only because the cluster is deciding whether to start a copy
  // (its claim, ZUB_RESDATA_CLAIM); a peer too old to tell shows a plain
  // change.
  bool claimed = false;
};

class IClusterOps {
 public:
  virtual ~IClusterOps();

  // The clusters to ask where `resource` runs: this cluster, every peer
  // the status engine knows and the resource's preferred peers, each once.
  virtual std::vector<std::string> Clusters(const char* resource) = 0;

  // Where `resource` ("*": every resource of the group there) runs in
  // `cluster` right now, read from that cluster's services (this cluster)
  // or by asking it (a peer, which answers from its own services). A
  // resource the cluster does not list is not running there. False when
  // the cluster could not be asked, with the reason in `why`.
  virtual bool ReadPlaces(const char* cluster, const char* resource, std::vector<XResourcePlace>* places,
                          std::string* why) = 0;

  // Whether `cluster` can be asked to act now.
  virtual bool Reachable(const char* cluster) = 0;

  // Whether the group holds `cluster` lost: the failover rules over the
  // health tables held here find it unreachable for the rule's time. Only
  // such a cluster (or one that answered it cannot read its services) may
  // go unasked and be owed an offline; one that is merely slow or silent
  // holds a copy back.
  virtual bool HeldLost(const char* cluster) = 0;

  // Asks `cluster` to take the resource offline, or to bring it online
  // (on `node`; empty: any node). 0 when the change was accepted and runs
  // there; the refusal's code; 1020 when the cluster could not be asked.
  // Each logs its own failure.
  virtual uint32_t Offline(const char* cluster, const char* resource) = 0;
  virtual uint32_t Online(const char* cluster, const char* resource, const char* node) = 0;
  // The online of a node that is not the master, handed to the master of its
  // own `cluster` through the cluster's object manager, marked as handed
  // over: a node that gets it without being the master answers at once
  // instead of handing it on again. As Online otherwise (the default).
  virtual uint32_t HandToMaster(const char* cluster, const char* resource, const char* node);

  // Asks `cluster` for its clean-up after the resource left it; the outcome
  // is not looked at.
  virtual void Cleanup(const char* cluster, const char* resource) = 0;

  // Brings the record of the resource's state in `cluster` in line with a
  // place just read live (running: primary there; offline: secondary). Only
  // this cluster records here: a peer records its own. 0, or the failure of
  // the write (logged at LOG_ERR).
  virtual uint32_t Record(const char* cluster, const char* resource, EPlace place) = 0;

  // Records that `debtor`, which could not be asked, owes the offline of
  // `resource`, whose copy starts at `holder` (ZUBENG_OweOffline: the debt
  // is this cluster's). Logged.
  virtual void Owe(const char* debtor, const char* resource, const char* holder);
  // Takes back a debt Owe recorded for a copy that then did not start
  // (ZUBENG_ForgiveOffline). Logged.
  virtual void Forgive(const char* debtor, const char* resource, const char* holder);

  // Whether several clusters may be asked at once on threads of their own
  // (a fake that plays the group on one thread says no).
  virtual bool Concurrent() const { return true; }
};

// A peer's answer for one resource as its object manager's resource status
// gives it (its state primary or not, and its flags).
XResourcePlace PlaceOfStatus(const std::string& resource, bool primary, uint32_t flags);

// This cluster's services as a member node reads them (the engine's own
// implementation's read of this cluster).
bool ReadOwnPlaces(const char* resource, std::vector<XResourcePlace>* places, std::string* why);

// Whether anything takes a TCP connection at the object manager's `url`
// (reachable.cpp), within 5 s or the calling thread's deadline.
bool TakesConnections(const std::string& url);

// Tests of the engine's own implementation: stands in for failover's
// judgement of a lost cluster (null: failover's own again).
void SetHeldLostJudge(bool (*judge)(const char* cluster));

// This cluster's own online and offline, which the engine's implementation
// asks when it acts here. resources/ puts its entries in place as the
// library loads (ZUBLIB_OnlineResource, ZUBLIB_OfflineResource): the
// request path's folders include one another one way only, resources/ over
// migration/. An act here before that gives 1000.
void SetLocalEntries(uint32_t (*online)(const char* resource, const char* node),
                     uint32_t (*offline)(const char* resource));

// The implementation in use: the engine's own unless a test set one.
IClusterOps& Ops();
// Tests: puts `ops` in place (null: the engine's own again). Not while a
// migration, heal or online check runs.
void SetOps(IClusterOps* ops);

}  // namespace ZubMig
