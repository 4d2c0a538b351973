// Migration of resources between the clusters of the group, the clean-up a
// source cluster does after a resource left it, and the group's rule that
// every start of a copy goes through.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "zub/zubrecords.h"

// What a source cluster does once a resource migrated away.
typedef enum _ECLEANUP_TYPE : uint32_t {
  CLEANUP_RESCAN = 0,  // device rescan with a rebuild of the device database
  CLEANUP_NONE = 1,
} _ECLEANUP_TYPE;

extern "C" {
// Entry of every migration request (control files, failover, CIM): resolves
// the request and queues one migration per resource; status code. Resource
// "*": every enabled resource (with a named source only those primary
// there); source "*": wherever the resource is; "." this cluster.
uint32_t ZUBLIB_MigrateResource(_XZUBMIGRATEDATA* request);
// The failover's request: as ZUBLIB_MigrateResource, and each resource it
// queues a migration of is remembered until it is seen running somewhere.
uint32_t ZUBLIB_FailoverResources(_XZUBMIGRATEDATA* request);
// Queues the source's clean-up; the resource name is not used; status code.
// Also ZUBSDK_SchedulePostMigrateCleanup, the handler of IPC message 8.
uint32_t ZUBENG_SchedulePostMigrateCleanup(const char* resource, _ECLEANUP_TYPE type);
// Queues the offline of every enabled resource; status code.
uint32_t ZUBLIB_ResetResources();
}

// Resolves one resource's request and queues its migration: 0 (also when the
// destination runs the resource already: nothing is queued), the failure of
// the resolving, 1007, or 1013 when the work queue refuses the item.
uint32_t ZUBLIB_MigrateSingleResource(const _XZUBMIGRATEDATA* request);

// Resolves source and destination in place against the resource's preferred
// peers and where the resource runs now, asked of this cluster's services and
// of every peer side by side within a third of the IPC time-out (at most 10
// s); the clusters that could not be asked are named in the log lines.
// Source "*", or an empty source, becomes where the resource runs (empty when
// it runs nowhere; the cached place only of a cluster that could not be
// asked); a named source that does not run it is refused (1004, the live
// place in the log); a resource running in more than one cluster is refused
// (1004), one that any cluster shows changing gives 1030; a destination that
// runs it already gives 0 with nothing to do (logged); a source that could
// not be asked is cleared (no offline step) and, when asked for, handed back
// in `unreachableSource`; "." as destination becomes this cluster, an empty
// one is chosen (the first preferred peer that is not where the resource
// runs, not excluded, and this cluster or one that answered). 0, the status
// engine's failure (1003: not cached), 1026 for a source or destination that
// is no preferred peer, 1016 when no destination qualifies, 1007.
uint32_t ZUBLIB_UpdateTargets(_XZUBMIGRATEDATA* request);
uint32_t ZUBLIB_UpdateTargets(_XZUBMIGRATEDATA* request, std::string* unreachableSource);

// Offlines owed after a failover. A migration that brought a resource online
// at its destination while its source could not be reached leaves the
// resource running at the source too (nothing fences a cluster that is cut
// off): the cluster that ran the migration records the offline the
// source owes in its own directory object, where every one of its nodes
// reads it, and its master node asks for it once the source reports the
// resource primary again and another cluster, read live, runs it and is
// idle. Each step is logged.
void ZUBENG_OweOffline(const char* resource, const char* source, const char* destination);
// Takes back the debt of `source` for `resource` at `destination` when the
// copy it was recorded for did not start, unless a heal of it is under way
// (which decides from what runs). Logged.
void ZUBENG_ForgiveOffline(const char* resource, const char* source, const char* destination);
// Whether `source` owes the offline of `resource` here (to any cluster).
bool ZUBENG_OwesOffline(const char* resource, const char* source);
// A peer's report: the resources primary there. Queues the owed offline of
// every resource it names, whichever cluster owes it (master node only): a
// resource that moved on from the source while this cluster was cut off
// leaves this cluster's own copy to go.
void ZUBENG_PeerReportsPrimary(const char* peer, const std::vector<std::string>& resources);
// Whether this cluster holds an owed offline of `resource`: its peers see it
// in the resource's flags (ZUB_RESDATA_OWED), to settle debts that cross.
bool ZUBENG_HoldsOwedOffline(const char* resource);
// Start-up: the owed offlines of the cluster's directory object, and those it
// could not take in the last run (kept in a local record meanwhile), are taken up.
void ZUBENG_LoadOwedOfflines();
// At each failover round while `source` is still found unhealthy: every
// resource a failover moved off it that runs at no cluster that answered and
// changes at none (and whose migration no longer runs here) is migrated
// again as the failover asked, one line each; one seen running is
// forgotten. Reads the group: never under failover's lock.
void ZUBLIB_RetryFailovers(const char* source);
// `source` is no longer found unhealthy: its failovers are forgotten.
void ZUBLIB_ForgetFailovers(const char* source);
// At each refresh: the migrations under way in this cluster's directory
// object that no daemon runs any more (this node's from its last daemon; on
// the master, those of a node no longer a member) are finished from where
// their resource runs now, each logged.
void ZUBENG_ResumeMigrations();
// The status timer, every 30 seconds on every member node: queues one
// ZUBENG_ResumeMigrations on the work queue unless one is queued already, so
// that a migration kept for later is taken up soon on any node and the
// timer never waits on the directory.
void ZUBENG_ScheduleResumeMigrations();

// The group's rule for starting a copy of a resource (onlinecheck.h), which
// every door that starts one goes through: this node's online entry
// (ZUBLIB_OnlineResource), its work item and the watch's push.

// The first part of ZUBLIB_OnlineResource: the busy flag, the claim shown
// while ZUBENG_OnlineAllowed decides, then the claim down again. 0 with the
// busy flag kept for the online's work; else its code, the flag down.
uint32_t ZUBENG_ClaimOnline(const char* resource);
// The peers read a cluster's claims from its master node's daemon: an
// online of a resource of the group asked at another node goes to the
// master, through the cluster's object manager as a peer would ask it.
// True when it went there, with the answer in *rc; one handed here as to
// the master (`forwarded`) that this node would hand on is refused with
// 1024 and a log line instead. False: the online is this node's to queue.
bool ZUBENG_OnlineAtMaster(const char* resource, const char* node, bool forwarded, uint32_t* rc);
// Whether an online of the resource asked for here may start it, once this
// cluster's claim is visible (migration/onlinecheck.h): a resource enabled
// for the group that a peer that answered runs, or is changing, is refused
// with 1004 and a log line naming that peer; so is one when the clusters
// that answered, this one included, are not more than half of the group
// (a group of two: at least one). A peer's claim that goes first (name
// order) gives 1030; a later one is waited for. The peers are asked side by
// side within the bound of a caller's request; each that could not be asked
// is owed the offline once the online may go on. An online whose start
// would come after its caller stopped waiting ("ipcResponseTimeout" from
// this call) gives 1030 and takes back what it owed: its check allowed it
// only then, or the writes of its debts took until then. 0 otherwise,
// also for a resource that is not enabled for the group or not cached.
uint32_t ZUBENG_OnlineAllowed(const char* resource);

// Just before this node asks its services to start a resource of the group
// (the online's work item, a watch's push): 0 when the check that allowed
// the online read the group within the ask bound of now, or, its reads
// being older, a new check (the claim shown) allows it; the refusal's code
// otherwise, also when no online of it that the check allowed is under way
// here (logged). 0 for a resource outside the group; the failure to read
// whether it is in the group is returned.
uint32_t ZUBENG_StartFresh(const char* resource);
// Records the offline owed by each cluster the check left unasked (once per
// permit): the check does it as it allows the online, before the services
// are asked, so that no copy runs without its debt.
void ZUBENG_StartAccepted(const char* resource);
// The online's work ended, the resource running or not; a start that did
// not run takes back the debts it recorded.
void ZUBENG_StartEnded(const char* resource, bool running);
// The online's work ended with the copy still loading: its debts stay until
// the load's outcome is known (ZUBENG_StartSettled), and nothing starts on
// its permit any more.
void ZUBENG_StartLoading(const char* resource);
// The services show the resource running, or offline or failed: a copy
// left loading by its online keeps its debts once it runs and takes them
// back otherwise. Nothing for any other permit.
void ZUBENG_StartSettled(const char* resource, bool running);
