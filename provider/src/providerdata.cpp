/*
 * Fetches daemon records over IPC into up to three owned buffers (cluster data, a resource list
 * and peer connections), chosen by a data mask, and then builds CIM objects from what was fetched.
 * GetData must run first: CreateObjects only reads the buffers, and a class whose records were not
 * fetched yields no objects. Buffers are allocated on their first fetch, reused by later fetches
 * and freed in the destructor.
 */
#include "providerdata.h"

#include <cstring>

#include "providercommon.h"
#include "zub/zuberror.h"
#include "zub/zubipcclient.h"
#include "zub/zublog.h"
#include "zub/zubrecordops.h"

CProviderData::~CProviderData() {
  // Each buffer is freed only if it is set. FetchResources may already have freed and cleared the
  // resource list.
  if (m_pClusterData) ZUBLIB_FreeClusterData(m_pClusterData);
  if (m_pResourceData) ZUBLIB_FreeResourceData(m_pResourceData, 1);
  if (m_pConnections) ZUBLIB_FreePeerConnections(m_pConnections, 1);
}

CMPIrc CProviderData::FetchCluster() {
  // An allocation failure is reported through the same translation as a daemon error, so it also
  // produces a log line.
  if (!m_pClusterData) m_pClusterData = ZUBLIB_AllocClusterData();
  if (!m_pClusterData) return static_cast<CMPIrc>(ZUBPRV_TranslateZubError(ERR_UNKNOWN));
  return static_cast<CMPIrc>(
      ZUBPRV_TranslateZubError(ZUBIPC_Send(IPC_GET_CLUSTER_DATA, m_pClusterData, sizeof *m_pClusterData)));
}

CMPIrc CProviderData::FetchResources(const char* resource) {
  if (!m_pResourceData) m_pResourceData = ZUBLIB_AllocResourceData();
  if (!m_pResourceData) return static_cast<CMPIrc>(ZUBPRV_TranslateZubError(ERR_UNKNOWN));
  // The name is cut to at most ZUB_NAME_SIZE - 1 bytes and terminated, so szName always holds a
  // terminated string. An empty name gives n = 0.
  const size_t n = strnlen(resource, ZUB_NAME_SIZE - 1);
  std::memcpy(m_pResourceData->xResource.szName, resource, n);
  m_pResourceData->xResource.szName[n] = '\0';
  uint32_t e = ZUBIPC_Send(IPC_GET_RESOURCE_DATA, m_pResourceData, sizeof *m_pResourceData);
  if (e == ERR_NO_DATA && n == 0) {
    // The daemon answers a request for all resources of a cluster that has
    // none with "no data": that is an empty list, not a failure.
    ZUBLIB_FreeResourceData(m_pResourceData, 1);
    // Clearing the pointer keeps the destructor from freeing the list again and leaves
    // CreateObjects with no resources to walk.
    m_pResourceData = nullptr;
    return CMPI_RC_OK;
  }
  // A named resource answered with no data is not excused here; its code is translated as an
  // error.
  return static_cast<CMPIrc>(ZUBPRV_TranslateZubError(e));
}

CMPIrc CProviderData::FetchConnections() {
  if (!m_pConnections) m_pConnections = ZUBLIB_AllocPeerConnections();
  if (!m_pConnections) return static_cast<CMPIrc>(ZUBPRV_TranslateZubError(ERR_UNKNOWN));
  return static_cast<CMPIrc>(
      ZUBPRV_TranslateZubError(ZUBIPC_Send(IPC_GET_CONNECTIONS, m_pConnections, sizeof *m_pConnections)));
}

CMPIrc CProviderData::GetData(uint32_t mask, const char* resource) {
  // A null resource is treated as the empty name.
  if (!resource) resource = "";
  if (ZubPrvDebug())
    ZUBLIB_Log(LOG_DEBUG, "ProviderData(95.r862): CProviderData::GetData: BEGIN: Class=%d, Resource=%s",
               static_cast<int>(mask), resource);
  // A mask with none of the three data bits fetches nothing and reports failure.
  CMPIrc rc = CMPI_RC_ERR_FAILED;
  if (mask & (ZUBPRV_DATA_CLUSTER | ZUBPRV_DATA_RESOURCES | ZUBPRV_DATA_CONNECTIONS)) {
    // The first failure ends the fetch: nothing is built from a partial set.
    rc = CMPI_RC_OK;
    // Fetches run in a fixed order: cluster, then resources, then connections.
    if (rc == CMPI_RC_OK && (mask & ZUBPRV_DATA_CLUSTER)) rc = FetchCluster();
    if (rc == CMPI_RC_OK && (mask & ZUBPRV_DATA_RESOURCES)) rc = FetchResources(resource);
    if (rc == CMPI_RC_OK && (mask & ZUBPRV_DATA_CONNECTIONS)) rc = FetchConnections();
  }
  if (ZubPrvDebug())
    ZUBLIB_Log(LOG_DEBUG, "ProviderData(176.r862): CProviderData::GetData: END: Class=%d, Resource=%s, rc=%d",
               static_cast<int>(mask), resource, static_cast<int>(rc));
  return rc;
}

namespace {

void Line(const char* text) {
  if (ZubPrvDebug()) ZUBLIB_Log(LOG_DEBUG, "%s", text);
}

void Add(CZubObjectList& list, CProviderData::XObject&& o) {
  // An object is appended only when o holds one, so a Create function that builds nothing adds
  // nothing.
  if (o) list.push_back(std::move(*o));
}

}  // namespace

void CProviderData::CreateObjects(CZubObjectList& list, uint32_t classMask, const CmpiObjectPath& request,
                                  const char** properties, bool instances) const {
  if (ZubPrvDebug())
    ZUBLIB_Log(LOG_DEBUG, "ProviderData(197.r862): CProviderData::CreateObjects: BEGIN: Class=%d, Instance=%d",
               static_cast<int>(classMask), instances ? 1 : 0);
  // The list is appended to, not cleared. before lets the END line count only this call's objects.
  const size_t before = list.size();
  const _XZUBCLUSTERDATA* cd = m_pClusterData;
  const _XZUBCLUSTER* cluster = cd ? &cd->xCluster : nullptr;
  // Walks the resource list from its head. With no list (never fetched, or freed after a no-data
  // answer), f is never called.
  auto resources = [this](auto f) {
    for (const _XZUBRESOURCEDATA* rd = m_pResourceData; rd; rd = rd->pNext) f(*rd);
  };

  // Cluster-based classes need the cluster record. Resource-based ones need only the resource list
  // and yield nothing without it.
  if ((classMask & ZUBPRV_CLUSTER) && cluster) {
    Line("ProviderData(206.r862): CProviderData::CreateObjects: CLUSTER");
    Add(list, CreateClusterObject(request, properties, instances));
  }
  if (classMask & ZUBPRV_RESOURCE) {
    resources([&](const _XZUBRESOURCEDATA& rd) {
      Line("ProviderData(227.r862): CProviderData::CreateObjects: RESOURCE");
      Add(list, CreateResourceObject(rd, request, properties, instances));
    });
  }
  if ((classMask & ZUBPRV_PEER) && cd) {
    for (const _XZUBPEERSTATUS* ps = cd->pPeerStatus; ps; ps = ps->pNext) {
      Line("ProviderData(253.r862): CProviderData::CreateObjects: PEER");
      Add(list, CreatePeerObject(*ps, request, properties, instances));
    }
  }
  if (classMask & ZUBPRV_RESOURCE_STATUS) {
    resources([&](const _XZUBRESOURCEDATA& rd) {
      // A resource without the lowest dwFlags bit set gets no status object, although every
      // resource gets a resource object above.
      if (!(rd.xResource.dwFlags & 0x1)) return;
      Line("ProviderData(283.r862): CProviderData::CreateObjects: RESOURCE_STATUS");
      Add(list, CreateResourceStatusObject(rd, request, properties, instances));
    });
  }
  if (classMask & ZUBPRV_XFORM) {
    // Xforms come from two places: the cluster's list, tagged with the cluster's DN, and each
    // resource's list, tagged with that resource's DN. With no cluster record, only the resource
    // xforms are built.
    if (cluster) {
      for (const _XZUBXFORM* x = cluster->pXforms; x; x = x->pNext) {
        Line("ProviderData(309.r862): CProviderData::CreateObjects: XFORM");
        Add(list, CreateXformObject(*x, cluster->szDN, request, properties, instances));
      }
    }
    resources([&](const _XZUBRESOURCEDATA& rd) {
      for (const _XZUBXFORM* x = rd.xResource.pXforms; x; x = x->pNext) {
        Line("ProviderData(335.r862): CProviderData::CreateObjects: XFORM");
        Add(list, CreateXformObject(*x, rd.xResource.szDN, request, properties, instances));
      }
    });
  }
  if (classMask & ZUBPRV_PREFERRED_PEER) {
    resources([&](const _XZUBRESOURCEDATA& rd) {
      for (const _XZUBRESOURCEPEER* rp = rd.xResource.pPeers; rp; rp = rp->pNext) {
        Line("ProviderData(369.r862): CProviderData::CreateObjects: PREFERRED_PEER");
        Add(list, CreateResourcePreferredPeerObject(*rp, rd.xResource, request, properties, instances));
      }
    });
  }
  if ((classMask & ZUBPRV_CLUSTER_PROGENITOR_ASSN) && cluster) {
    Line("ProviderData(393.r862): CProviderData::CreateObjects: CLUSTER_PROGENITOR_ASSN");
    Add(list, CreateClusterProgenitorAssnObject(request, properties, instances));
  }
  if (classMask & ZUBPRV_RESOURCE_PROGENITOR_ASSN) {
    resources([&](const _XZUBRESOURCEDATA& rd) {
      Line("ProviderData(415.r862): CProviderData::CreateObjects: RESOURCE_PROGENITOR_ASSN");
      Add(list, CreateResourceProgenitorAssnObject(rd.xResource, request, properties, instances));
    });
  }
  // Needs both the cluster record and at least one resource; one association is built per
  // resource.
  if ((classMask & ZUBPRV_CLUSTER_RESOURCE_ASSN) && cluster) {
    resources([&](const _XZUBRESOURCEDATA& rd) {
      Line("ProviderData(441.r862): CProviderData::CreateObjects: CLUSTER_RESOURCE_ASSN");
      Add(list, CreateClusterResourceAssnObject(rd, request, properties, instances));
    });
  }
  if ((classMask & ZUBPRV_CLUSTER_XFORM_ASSN) && cluster) {
    for (const _XZUBXFORM* x = cluster->pXforms; x; x = x->pNext) {
      Line("ProviderData(469.r862): CProviderData::CreateObjects: CLUSTER_XFORM_ASSN");
      Add(list, CreateClusterXformAssnObject(*x, request, properties, instances));
    }
  }
  // As with peer objects, one association is built per entry of the cluster data's peer status
  // list.
  if ((classMask & ZUBPRV_PEER_ASSN) && cd) {
    for (const _XZUBPEERSTATUS* ps = cd->pPeerStatus; ps; ps = ps->pNext) {
      Line("ProviderData(496.r862): CProviderData::CreateObjects: PEER_ASSN");
      Add(list, CreatePeerAssnObject(*ps, request, properties, instances));
    }
  }
  if (classMask & ZUBPRV_RESOURCE_STATUS_ASSN) {
    resources([&](const _XZUBRESOURCEDATA& rd) {
      Line("ProviderData(522.r862): CProviderData::CreateObjects: RESOURCE_STATUS_ASSN");
      Add(list, CreateResourceStatusAssnObject(rd, request, properties, instances));
    });
  }
  if (classMask & ZUBPRV_RESOURCE_PREFERRED_PEER_ASSN) {
    resources([&](const _XZUBRESOURCEDATA& rd) {
      // One association is built per preferred peer of each resource, paired with that resource's
      // record.
      for (const _XZUBRESOURCEPEER* rp = rd.xResource.pPeers; rp; rp = rp->pNext) {
        Line("ProviderData(551.r862): CProviderData::CreateObjects: RESOURCE_PREFERED_PEER_ASSN");
        Add(list, CreateResourcePreferredPeerAssnObject(*rp, rd.xResource, request, properties, instances));
      }
    });
  }
  if (classMask & ZUBPRV_RESOURCE_XFORM_ASSN) {
    resources([&](const _XZUBRESOURCEDATA& rd) {
      for (const _XZUBXFORM* x = rd.xResource.pXforms; x; x = x->pNext) {
        Line("ProviderData(582.r862): CProviderData::CreateObjects: RESOURCE_XFORM_ASSN");
        Add(list, CreateResourceXformAssnObject(*x, rd.xResource, request, properties, instances));
      }
    });
  }
  if (ZubPrvDebug())
    ZUBLIB_Log(LOG_DEBUG,
               "ProviderData(605.r862): CProviderData::CreateObjects: END: Class=%d, Instance=%d, Count=%d",
               static_cast<int>(classMask), instances ? 1 : 0, static_cast<int>(list.size() - before));
}
