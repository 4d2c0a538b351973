// Migration: moving a resource between clusters, the source's clean-up, and offlines owed to it.
// Resolving a request against where the resource runs now (read live, or
// read once for a whole "*" request) and queueing its migration.
#pragma once

#include <cstdint>
#include <string>

#include "zub/zubrecords.h"

namespace ZubMig {

class CLivePlace;

// What resolving found beside the request's new fields.
struct XResolved {
  std::string unreachable;    // the source cleared because it could not be asked
  bool alreadyThere = false;  // the destination runs the resource: nothing to do
};

// ZUBLIB_UpdateTargets against `live` (null: the group is asked now).
// Refuses with 1030 while any cluster that answered shows the resource
// changing, and with 1004 while it runs in more than one cluster or a named
// source does not run it.
uint32_t UpdateTargets(_XZUBMIGRATEDATA* request, const CLivePlace* live, XResolved* resolved);

// ZUBLIB_MigrateSingleResource against `live` (null: asked now).
// `failover`: remembered until it lands (failoverretry.h).
uint32_t MigrateSingle(const _XZUBMIGRATEDATA* request, const CLivePlace* live, bool failover = false);

}  // namespace ZubMig
