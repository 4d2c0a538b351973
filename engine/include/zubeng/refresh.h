// Cache refresh across the nodes of one cluster. A node that changed a
// cluster or resource object, or learned of a newer revision, announces it
// to the other nodes of its cluster; each of them then re-reads the object
// instead of waiting for its hourly refresh.
//
// The announcement runs the cluster services' command "cluster refresh" on
// every other node; there it arrives through the management control file and
// reaches ZUBENG_RefreshLocalCache.
#pragma once

#include <stdint.h>

// Resource names that travel on a command line: 1 to 128 letters, digits,
// '_', '-' and '.'.
bool ZUBENG_IsRefreshableName(const char* resource);

// Queues an announcement to the other nodes: re-read the cluster object
// (cluster non-zero) expecting clusterRevision (0xFFFFFFFF: any), and/or the
// resource (NULL or empty: none, "*": every resource) expecting
// resourceRevision. Announcements run one at a time, in the order of the
// calls, at least one second apart. 0; 1000 when the work queue refuses the
// item; 1006 for a resource name that may not go on a command line (nothing
// is queued); 1007 when memory runs out.
uint32_t ZUBENG_RefreshCacheOnAllNodes(int cluster, uint32_t clusterRevision,
                                       const char* resource, uint32_t resourceRevision);

extern "C" {
// An announcement that reached this node: queues a local refresh of the
// named objects. 0; 1024 when this node is not a cluster member; 1006 for a
// resource name longer than 128 characters; 1000 when the work queue
// refuses the item; 1007 when memory runs out.
uint32_t ZUBENG_RefreshLocalCache(int cluster, int clusterRevision, const char* resource,
                                  int resourceRevision);
}
