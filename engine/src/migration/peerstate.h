// Migration: moving a resource between clusters, the source's clean-up, and offlines owed to it.
// A resource's state as a peer cluster's engine reports it.
#pragma once

#include <cstdint>

#include "zubcim/client.h"

namespace ZubMig {

// The resource's state (0 primary, 1 secondary) and busy flag in the status
// that `client`'s peer reports, and all its flags when asked for: false when
// it cannot be read or does not name the resource.
bool ReadPeerState(const ZubCim::ClientRef& client, const char* resource, int* state, bool* busy,
                   uint32_t* flags = nullptr);

// Connects to `cluster` whatever the cached connection state says (a link
// that just came back, or a process that holds no peer states) and reads
// the resource's state there.
bool ReadClusterState(const char* cluster, const char* resource, int* state, bool* busy);

}  // namespace ZubMig
