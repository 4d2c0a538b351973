// Management verbs about connections: getConnections, getClusterConnections
// and getConnectionSummary.

#include "manage_verbs.h"
#include "vfsengine.h"
#include "vfspayload.h"
#include "zub/zuberror.h"
#include "zub/zubnames.h"
#include "zubeng/status.h"

namespace ZubVfs {

namespace {

// Walks the engine's list through pNext and writes one element per connection. An empty list still
// writes an empty connections element.
void WriteConnections(CReply& reply, const _XZUBPEERCONNECTIONS& connections) {
  reply.Open("connections");
  for (const _XZUBCONNECTION* c = connections.pConnections; c; c = c->pNext) {
    reply.Open("connection").Element("cluster", c->szName).Element("username", c->szUser);
    reply.Element("address", c->szAddress).Element("status", ConnectionWord(c->dwState)).Close("connection");
  }
  reply.Close("connections");
}

// No list gives "unknown". Any nonzero state gives "faulty", so states 0, 0, 4 report "faulty".
const char* Summary(const _XZUBPEERSTATUS* list) {
  if (!list) return "unknown";
  for (const _XZUBPEERSTATUS* s = list; s; s = s->pNext)
    if (s->dwState != 0) return "faulty";
  return "okay";
}

}  // namespace

// Lists the connections of the one named cluster; the name is required and bounded by kNameMax.
uint32_t GetConnectionsVerb(CVerb& verb) {
  std::string cluster;
  if (!verb.Text("cluster", &cluster)) return ERR_INVALID_XML;
  if (cluster.size() > kNameMax) return ERR_INVALID_PARAMETER;
  ConnectionsPtr connections(ZUBLIB_AllocPeerConnections());
  if (!connections) return ERR_NO_MEMORY;
  uint32_t e = Engine().GetClusterConnections(cluster.c_str(), connections.get());
  if (e != ERR_SUCCESS) return e;
  WriteConnections(verb.Reply(), *connections);
  return verb.Reply().Status();
}

// Takes no parameters and lists every connection the engine holds.
uint32_t GetClusterConnectionsVerb(CVerb& verb) {
  ConnectionsPtr connections(ZUBLIB_AllocPeerConnections());
  if (!connections) return ERR_NO_MEMORY;
  uint32_t e = Engine().GetConnections(connections.get());
  if (e != ERR_SUCCESS) return e;
  WriteConnections(verb.Reply(), *connections);
  return verb.Reply().Status();
}

// Writes this cluster first, using the group's peer status, then one line for each other peer,
// using that peer's own status list.
uint32_t GetConnectionSummaryVerb(CVerb& verb) {
  ClusterDataPtr data(ZUBLIB_AllocClusterData());
  if (!data) return ERR_NO_MEMORY;
  uint32_t e = Engine().GetClusterData(data.get());
  if (e != ERR_SUCCESS) return e;
  CReply& reply = verb.Reply();
  const _XZUBCLUSTER& cluster = data->xCluster;
  // A cluster that is not enabled for the group lists no cluster at all.
  reply.Open("connections");
  if (cluster.dwFlags & ZUB_CLUSTER_ENABLED) {
    reply.Open("connection").Element("cluster", cluster.szName).Element("status", Summary(data->pPeerStatus));
    reply.Close("connection");
    for (const _XZUBPEER* p = cluster.pPeers; p; p = p->pNext) {
      // Skips the peer that carries the cluster's own name, so it is not listed twice.
      if (zub::SameName(p->szName, cluster.szName)) continue;
      reply.Open("connection").Element("cluster", p->szName).Element("status", Summary(p->pStatus));
      reply.Close("connection");
    }
  }
  reply.Close("connections");
  return reply.Status();
}

}  // namespace ZubVfs
