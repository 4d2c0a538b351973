// The announcement of a changed cluster or resource object to the other
// nodes of the cluster, until cache refresh across nodes is built (its own
// header, zubeng/refresh.h, replaces this file).
#pragma once

#include <stdint.h>

// Queues an announcement: re-read the cluster object (cluster non-zero)
// expecting clusterRevision (0xFFFFFFFF: any), and/or the resource (NULL or
// empty: none, "*": every resource) expecting resourceRevision. 0.
uint32_t ZUBENG_RefreshCacheOnAllNodes(int cluster, uint32_t clusterRevision,
                                       const char* resource, uint32_t resourceRevision);
