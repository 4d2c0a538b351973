/*
 * Builds, checks and reads the proof record kept at the tail of a per-request shared-memory
 * segment. MakeProof fills a zeroed record with the magic, the global key g_xIpcKey, and the given
 * key, size, client and set id. IsProofOf compares everything but the set id and requires a
 * positive client. ReadProof copies the record from the last kProofSize bytes through a read-only
 * attachment.
 */
#include "requestproof.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstring>

#include "zub/zubipctransport.h"

XZUBIPCPROOF zubipc::MakeProof(int32_t key, uint64_t segmentSize, pid_t client, int setId) {
  XZUBIPCPROOF proof;
  std::memset(&proof, 0, sizeof proof);
  std::memcpy(proof.achMagic, ZUBIPC_PROOF_MAGIC, sizeof proof.achMagic);
  proof.nDaemonKey = g_xIpcKey;
  proof.nKey = key;
  proof.qwSegmentSize = segmentSize;
  proof.nClient = static_cast<int32_t>(client);
  proof.nSetId = setId;
  return proof;
}

bool zubipc::IsProofOf(const XZUBIPCPROOF& proof, int32_t key, uint64_t segmentSize) {
  return std::memcmp(proof.achMagic, ZUBIPC_PROOF_MAGIC, sizeof proof.achMagic) == 0 &&
         proof.nDaemonKey == g_xIpcKey && proof.nKey == key &&
         proof.qwSegmentSize == segmentSize && proof.nClient > 0;
}

bool zubipc::ReadProof(int id, uint64_t size, XZUBIPCPROOF* proof, bool* bare) {
  if (size < kProofSize) return false;
  void* p = shmat(id, nullptr, SHM_RDONLY);
  if (p == reinterpret_cast<void*>(-1)) return false;
  const char* bytes = static_cast<const char*>(p);
  std::memcpy(proof, bytes + size - kProofSize, kProofSize);
  if (bare) *bare = std::all_of(bytes, bytes + size - kProofSize, [](char c) { return c == 0; });
  shmdt(p);
  return true;
}
