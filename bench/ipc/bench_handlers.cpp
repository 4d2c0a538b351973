// The cluster data handler of the benchmark: a cluster with three peers, two
// rules, three peer statuses and short texts, as a small group has.
#include <cstdio>

#include "zub/zuberror.h"
#include "zub/zubrecordops.h"

extern "C" uint32_t ZUBSDK_GetClusterData(_XZUBCLUSTERDATA* cd) {
  if (!cd || cd->qwSize != sizeof *cd) return ERR_INVALID_PARAMETER;
  _XZUBCLUSTER& c = cd->xCluster;
  std::snprintf(c.szDN, sizeof c.szDN, "cn=%s,ou=clusters,o=zub", c.szName);
  c.dwFlags = 0x11;
  c.dwRevision = 42;
  for (int i = 2; i >= 0; --i) {
    _XZUBPEER* p = ZUBLIB_AllocPeer();
    std::snprintf(p->szName, sizeof p->szName, "peer%d", i);
    std::snprintf(p->szAddress, sizeof p->szAddress, "https://10.1.0.%d:5989", i);
    p->pNext = c.pPeers;
    c.pPeers = p;
    _XZUBPEERSTATUS* s = ZUBLIB_AllocPeerStatus();
    std::snprintf(s->szName, sizeof s->szName, "peer%d", i);
    s->pNext = cd->pPeerStatus;
    cd->pPeerStatus = s;
  }
  for (int i = 0; i < 2; ++i) {
    _XZUBXFORM* x = ZUBLIB_AllocXform();
    ZUBLIB_CopyString(&x->pszSearch, i ? "/dev/sdb" : "SITE_A");
    ZUBLIB_CopyString(&x->pszReplace, i ? "/dev/sdc" : "SITE_B");
    x->pNext = c.pXforms;
    c.pXforms = x;
  }
  ZUBLIB_CopyString(&c.pszSettings, "<settings><interval>30</interval></settings>");
  ZUBLIB_CopyString(&c.pszNodeMap, "<nodeMap/>");
  return ERR_SUCCESS;
}
