// Peers: the connections to the peer clusters, their credentials and their status queries.
// The connection check of one cluster, with no client kept to this
// cluster's own object manager.
#include "zub/zuberror.h"
#include "zub/zublog.h"
#include "zubeng/peers.h"
#include "zubeng/peerstatus.h"
#include "zubeng/status.h"

_EZUBCONNSTATE ZUBENG_CheckConnection(const char* cluster) {
  if (!cluster) cluster = "";
  ClientFactory::removeConnection(cluster);
  _EZUBCONNSTATE state = CONN_UNKNOWN;
  {
    ZubCim::ClientRef client;
    uint32_t eErr = ClientFactory::create(cluster, client, state);
    if (eErr != ERR_SUCCESS)
      ZUBLIB_Log(LOG_ERR, "Common(1207.r862): Error checking connection to cluster '%s' : %d", cluster, eErr);
  }
  // The own object manager is checked, but no client to it is kept, also
  // when the check failed after a client was pooled.
  if (ZUBENG_IsThisCluster(cluster)) ClientFactory::removeConnection(cluster);
  return state;
}
