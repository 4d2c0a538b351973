// Status engine: the node's cache of cluster, resource and peer records, and how it is kept current.
// What a refresh names, as the refresh work items keep it.
#pragma once

#include <cstdint>
#include <cstdio>

#include "zub/zubrecords.h"

// The cluster object (when `nCluster` is not 0) and one resource object
// (empty: none), each with the revision it is refreshed to.
struct XRefreshTarget {
  XRefreshTarget(int cluster, uint32_t clusterRevision, const char* resource, uint32_t resourceRevision)
      : nCluster(cluster), dwClusterRevision(clusterRevision), dwResourceRevision(resourceRevision) {
    std::snprintf(szResource, sizeof szResource, "%s", resource ? resource : "");
  }

  int nCluster;
  uint32_t dwClusterRevision;
  char szResource[ZUB_NAME_SIZE];
  uint32_t dwResourceRevision;
};
