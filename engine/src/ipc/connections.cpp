// IPC handlers: local programs' requests over the daemon's IPC, queued as work and answered here.
// Message 0 and the connection lists of other clusters: every peer of a
// cluster with its address, the user of its stored credentials and the state
// of the connection to it.
#include <cstdio>
#include <cstring>
#include <exception>

#include "ipc/dualname.h"
#include "directory/attrs.h"
#include "directory/ownobject.h"
#include "zub/zuberror.h"
#include "zub/zublist.h"
#include "zub/zubrecordops.h"
#include "zub/zubtrace.h"
#include "zubcim/cluster.h"
#include "zubcim/peer.h"
#include "zubeng/directory.h"
#include "zubeng/errors.h"
#include "zubeng/ipcintake.h"
#include "zubeng/peers.h"
#include "zubeng/registration.h"
#include "zubeng/status.h"
#include "zubeng/xmldocs.h"

namespace {

// New records go behind what the caller's list holds, in the order they
// were found in.
using CConnectionTail = zub::CListTail<_XZUBCONNECTION>;

uint32_t AppendPeers(const CDsmlEntry& entry, _XZUBPEERCONNECTIONS* connections) {
  CConnectionTail tail(&connections->pConnections);
  for (const CDsmlString& value :
       entry.GetAttribute(CDsmlString(ZubEng::AttrName(ZubEng::ATTR_PEERS))).GetStringValueArray()) {
    _XZUBPEER peer;
    std::memset(&peer, 0, sizeof peer);
    if (ZUBLIB_ParsePeerXml(value.GetString(), value.GetLength(), &peer) != ERR_SUCCESS) continue;
    _XZUBCONNECTION* connection = ZUBLIB_AllocConnection();
    if (!connection) return ERR_NO_MEMORY;
    std::snprintf(connection->szName, sizeof connection->szName, "%s", peer.szName);
    std::snprintf(connection->szAddress, sizeof connection->szAddress, "%s", peer.szAddress);
    CCredentialReader credentials;
    if (credentials.ReadCredentials(peer.szName, entry) != ERR_SUCCESS) {
      connection->dwState = CONN_INVALID_CREDENTIALS;
    } else {
      std::snprintf(connection->szUser, sizeof connection->szUser, "%s", credentials.UserName());
      connection->dwState = g_cxStatus.GetConnectionStatus(peer.szName);
    }
    tail.Append(connection);
  }
  return ERR_SUCCESS;
}

}  // namespace

extern "C" uint32_t ZUBENG_GetConnections(_XZUBPEERCONNECTIONS* connections) {
  if (!connections || connections->qwSize != sizeof *connections) return ERR_INVALID_PARAMETER;
  uint32_t eErr;
  try {
    // The peers' status queries ask for this: a full temporary folder here
    // answers from the object's last copy (the states are the cache's).
    CDsmlEntry entry;
    eErr = ZubEng::ReadOwnClusterObject(&entry);
    if (eErr == ERR_SUCCESS) eErr = AppendPeers(entry, connections);
  } catch (std::exception& e) {
    eErr = ZUBENG_TranslateStdException(e, "Cluster(190.r862):");
  }
  ZUB_CHECK("Cluster(196.r862):", ERR_SUCCESS == eErr);
  return eErr;
}
ZUBENG_ALSO_ZUBSDK(GetConnections, uint32_t, (_XZUBPEERCONNECTIONS*));

extern "C" uint32_t ZUBLIB_GetClusterConnections(const char* cluster,
                                                 _XZUBPEERCONNECTIONS* connections) {
  if (!connections || connections->qwSize != sizeof *connections || !cluster || !*cluster)
    return ERR_INVALID_PARAMETER;
  if (ZUBENG_IsThisCluster(cluster)) return ZUBENG_GetConnections(connections);

  _EZUBCONNSTATE eConnState = CONN_UNKNOWN;
  uint32_t eErr;
  try {
    ZubCim::ClientRef client;
    eErr = ClientFactory::create(cluster, client, eConnState);
    if (eErr == ERR_SUCCESS && !ZUB_CHECK("Cluster(299.r862):", CONN_OK == eConnState))
      eErr = ERR_CIM_CLIENT;
    // The peers of a peer, as its own object manager reports them.
    ZubCim::PeerArray peers;
    if (eErr == ERR_SUCCESS && ZubCim::Cluster::getPeers(cluster, client, peers) != 0) eErr = ERR_CIM_CLIENT;
    CConnectionTail tail(&connections->pConnections);
    for (size_t i = 0; eErr == ERR_SUCCESS && i < peers.size(); ++i) {
      _XZUBCONNECTION* connection = ZUBLIB_AllocConnection();
      if (!connection) {
        eErr = ERR_NO_MEMORY;
        break;
      }
      std::snprintf(connection->szName, sizeof connection->szName, "%s", peers[i]->getPeerClusterName().c_str());
      std::snprintf(connection->szUser, sizeof connection->szUser, "%s", peers[i]->getUserName().c_str());
      std::snprintf(connection->szAddress, sizeof connection->szAddress, "%s",
                    peers[i]->getPeerClusterURL().c_str());
      connection->dwState = peers[i]->getConnectionState();
      tail.Append(connection);
    }
  } catch (std::exception& e) {
    eErr = ZUBENG_TranslateStdException(e, "Cluster(300.r862):");
  }
  ZUB_CHECK("Cluster(302.r862):", ERR_SUCCESS == eErr);
  return eErr;
}

extern "C" uint32_t ZUBLIB_ClearConnections(void) {
  ClientFactory::clearConnections();
  return ERR_SUCCESS;
}
