// The proof at the end of a per-request segment (XZUBIPCPROOF), which tells
// the daemon that the segment is a request of its own IPC: written by the
// client into its request segment before it makes the set, and by the
// daemon into the response segment that replaces it.
#pragma once

#include <sys/types.h>

#include <stdint.h>

#include "zub/zubipcmsg.h"

namespace zubipc {

const uint64_t kProofSize = sizeof(XZUBIPCPROOF);

XZUBIPCPROOF MakeProof(int32_t key, uint64_t segmentSize, pid_t client, int setId);
// The proof names this process's global key and the segment's key and size.
bool IsProofOf(const XZUBIPCPROOF& proof, int32_t key, uint64_t segmentSize);

// Copies the last kProofSize bytes of the segment with this id, which holds
// `size` bytes, through a read-only attachment; with `bare`, also whether
// every byte before them is 0 (a client writes its proof first, then its
// data). False when it cannot be attached.
bool ReadProof(int id, uint64_t size, XZUBIPCPROOF* proof, bool* bare = nullptr);

}  // namespace zubipc
