// Status engine: the node's cache of cluster, resource and peer records, and how it is kept current.
// The command line that announces a refresh to the other nodes of the
// cluster, and the nodes it goes to.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace ZubEng {

// The longest command line an announcement builds, with its terminator.
constexpr size_t kRefreshCommandSize = 256;

// "cluster refresh " (trailing blank included), then "-p <revision> " with
// the cluster flag (the revision as a signed number: 0xFFFFFFFF is "-1"),
// then "-r" for the resource "*" or "-r <name>.<revision>" for one resource
// (NULL or empty: no resource). False when the line does not fit `size`.
bool FormatRefreshCommand(int cluster, uint32_t clusterRevision, const char* resource,
                          uint32_t resourceRevision, char* line, size_t size);

// Every node but this one: all bits set except bit `nodeNumber`.
uint32_t RefreshNodeMask(uint32_t nodeNumber);

}  // namespace ZubEng
