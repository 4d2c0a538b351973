// Migration of resources between the clusters of the group, and the clean-up
// a source cluster does after a resource left it.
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
