// Configuration verbs of the cluster's own group settings: getClusterInfo,
// setClusterInfo and getPeerData.
#include "config_verbs.h"

#include "vfsengine.h"
#include "vfspayload.h"
#include "zub/zuberror.h"
#include "zubeng/status.h"
#include "zubeng/xmldocs.h"

namespace ZubVfs {

// Reads the stored cluster record and writes its name, an empty enabled marker when the flag is
// set, the peer names, xforms and aff settings. The peers and xforms parts are left out when their
// lists are empty. Returns the first failure, else the reply's status.
uint32_t GetClusterInfoVerb(CVerb& verb) {
  ClusterPtr cluster(ZUBLIB_AllocCluster());
  if (!cluster) return ERR_NO_MEMORY;
  uint32_t e = Engine().GetClusterInfo(cluster.get());
  if (e != ERR_SUCCESS) return e;
  CReply& reply = verb.Reply();
  reply.Element("name", cluster->szName);
  if (cluster->dwFlags & ZUB_CLUSTER_ENABLED) reply.Raw("<enabled/>\n");
  if (cluster->pPeers) {
    reply.Open("peers");
    for (const _XZUBPEER* p = cluster->pPeers; p; p = p->pNext)
      reply.Open("peer").Element("cluster", p->szName).Close("peer");
    reply.Close("peers");
  }
  if (cluster->pXforms) WriteXforms(reply, cluster->pXforms, {false, true, false});
  e = WriteAffSettings(reply, *cluster, false);
  return e != ERR_SUCCESS ? e : reply.Status();
}

// The stored record is read first and the request's content is parsed into it. The record handed
// to SetClusterInfo therefore starts from the current settings.
uint32_t SetClusterInfoVerb(CVerb& verb) {
  ClusterPtr cluster(ZUBLIB_AllocCluster());
  if (!cluster) return ERR_NO_MEMORY;
  uint32_t e = Engine().GetClusterInfo(cluster.get());
  if (e != ERR_SUCCESS) return e;
  const XXMLELEMENT& request = verb.Request();
  std::string content = Content(request);
  e = ZUBLIB_ParseSetClusterInfoXML(content.c_str(), cluster.get());
  if (e != ERR_SUCCESS) return e;
  return Engine().SetClusterInfo(cluster.get());
}

// Works like the peer list of getClusterInfo, but each peer also carries its address. Without
// peers the reply stays empty.
uint32_t GetPeerDataVerb(CVerb& verb) {
  ClusterPtr cluster(ZUBLIB_AllocCluster());
  if (!cluster) return ERR_NO_MEMORY;
  uint32_t e = Engine().GetClusterInfo(cluster.get());
  if (e != ERR_SUCCESS) return e;
  CReply& reply = verb.Reply();
  if (cluster->pPeers) {
    reply.Open("peers");
    for (const _XZUBPEER* p = cluster->pPeers; p; p = p->pNext)
      reply.Open("peer").Element("cluster", p->szName).Element("address", p->szAddress).Close("peer");
    reply.Close("peers");
  }
  return reply.Status();
}

}  // namespace ZubVfs
