// The list of the cluster's resources from the cluster services, until
// resource control is built (it takes this function over).
#pragma once

#include <stdint.h>

#include <list>

#include "zub/zubrecords.h"

// One resource of the cluster services' list.
typedef struct XZUBRESOURCENAME {
  char szName[ZUB_NAME_SIZE];
  uint32_t dwRevision;  // 0 unless asked for
} XZUBRESOURCENAME;

// Appends one element per cluster resource, in the cluster services' order;
// withRevisions queries each resource for its revision. 0, or the
// translated code of the failed SDK call.
uint32_t ZUBENG_GetResourceNames(std::list<XZUBRESOURCENAME>* names, bool withRevisions);
