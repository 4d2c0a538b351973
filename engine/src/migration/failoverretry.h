// Migration: moving a resource between clusters, the source's clean-up, and offlines owed to it.
// The failover's migrations until they land: each resource that a failover
// moved off a cluster is remembered until it is seen running somewhere, and
// tried again at each round of the failover while it runs nowhere
// (ZUBLIB_RetryFailovers), until the cluster is no longer found unhealthy
// (ZUBLIB_ForgetFailovers).
#pragma once

#include <string>
#include <vector>

#include "zub/zubrecords.h"

namespace ZubMig {

// The failover queued the migration `request` (one resource, off the
// unhealthy source).
void RememberFailover(const _XZUBMIGRATEDATA& request);
// Tests: "resource source" of each remembered failover; forgetting all.
std::vector<std::string> RememberedFailovers();
void ForgetAllFailovers();
// Tests that play several daemons in one process: each remembered failover
// as it will be asked again, to be handed back with RememberFailover.
std::vector<_XZUBMIGRATEDATA> RememberedFailoverRequests();

// Migrations of `resource` queued or running in this daemon.
bool MigrationPending(const char* resource);
void MigrationQueued(const char* resource, bool queued);

}  // namespace ZubMig
