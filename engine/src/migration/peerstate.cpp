// Migration: moving a resource between clusters, the source's clean-up, and offlines owed to it.
// A resource's state and busy flag, read from a peer's resource statuses.
#include "peerstate.h"


#include "zub/zuberror.h"
#include "zub/zubnames.h"
#include "zubcim/resourcestatus.h"
#include "zubeng/connstate.h"
#include "zubeng/peers.h"

namespace {
constexpr uint32_t kBusyBit = 0x1;
}  // namespace

bool ZubMig::ReadPeerState(const ZubCim::ClientRef& client, const char* resource, int* state, bool* busy,
                           uint32_t* flags) {
  ZubCim::ResourceStatusArray statuses;
  if (!client || ZubCim::ResourceStatus::getAllResourceStatus(client, statuses) != 0) return false;
  for (const ZubCim::ResourceStatusRef& status : statuses) {
    if (!status || !zub::SameName(status->getResourceName().c_str(), resource)) continue;
    *busy = (status->getFlags() & kBusyBit) != 0;
    *state = static_cast<int>(status->getState());
    if (flags) *flags = status->getFlags();
    return true;
  }
  return false;
}

bool ZubMig::ReadClusterState(const char* cluster, const char* resource, int* state, bool* busy) {
  ZubCim::ClientRef client;
  _EZUBCONNSTATE eConnState = CONN_OK;
  if (ClientFactory::create(cluster, client, eConnState) != ERR_SUCCESS || eConnState != CONN_OK) return false;
  return ReadPeerState(client, resource, state, busy);
}
