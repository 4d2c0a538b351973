// The bare server's message 1 handler: the cluster that zubd's cache holds
// in the benchmark (three peers, each with a peer status), built anew for
// every request as zubd copies its cache for every request.
#include <cstdio>

#include "zub/zuberror.h"
#include "zub/zubrecordops.h"

extern "C" uint32_t ZUBSDK_GetClusterData(_XZUBCLUSTERDATA* cd) {
  if (!cd || cd->qwSize != sizeof *cd) return ERR_INVALID_PARAMETER;
  _XZUBCLUSTER& c = cd->xCluster;
  std::snprintf(c.szName, sizeof c.szName, "clusA");
  std::snprintf(c.szDN, sizeof c.szDN, "cn=clusA,ou=kestin,o=tarvex");
  c.dwFlags = 1;
  c.dwRevision = 3;
  static const char* const kPeers[3][2] = {
      {"clusA", "127.0.0.1"}, {"clusB", "10.0.0.2"}, {"clusC", "https://10.0.0.3:5989"}};
  for (int i = 2; i >= 0; --i) {
    _XZUBPEER* p = ZUBLIB_AllocPeer();
    _XZUBPEERSTATUS* s = ZUBLIB_AllocPeerStatus();
    if (!p || !s) return ERR_NO_MEMORY;
    std::snprintf(p->szName, sizeof p->szName, "%s", kPeers[i][0]);
    std::snprintf(p->szAddress, sizeof p->szAddress, "%s", kPeers[i][1]);
    p->pNext = c.pPeers;
    c.pPeers = p;
    std::snprintf(s->szName, sizeof s->szName, "%s", kPeers[i][0]);
    s->dwState = 5;
    s->pNext = cd->pPeerStatus;
    cd->pPeerStatus = s;
  }
  ZUBLIB_CopyString(&c.pszSettings, "<zubSettings><adminGroupName>root</adminGroupName></zubSettings>");
  return ERR_SUCCESS;
}
