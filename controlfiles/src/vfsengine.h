// The engine functions the verbs call, behind one seam so that tests can
// answer for the engine.
#pragma once

#include <stdint.h>

#include "zub/zubrecords.h"

namespace ZubVfs {

class CEngine {
 public:
  virtual ~CEngine();
  virtual uint32_t GetClusterInfo(_XZUBCLUSTER* cluster);
  virtual uint32_t SetClusterInfo(const _XZUBCLUSTER* cluster);
  virtual uint32_t SetCredentials(const char* cluster, char* text, int alreadyProtected);
  virtual uint32_t GetResourceInfo(_XZUBRESOURCE* resource);
  virtual uint32_t SetResourceInfo(const _XZUBRESOURCE* resource);
  virtual uint32_t FindResource(const char* server, int kind, char* resource, unsigned long size);
  virtual uint32_t RemoteRequest(const char* cluster, const char* path, const char* request, const char* tag,
                                 _XZUBREMOTERESULT* result);
  virtual uint32_t IsZubEnabled(const char* resource, int* enabled);
  virtual uint32_t GetClusterData(_XZUBCLUSTERDATA* data);
  virtual uint32_t GetClusterConnections(const char* cluster, _XZUBPEERCONNECTIONS* connections);
  virtual uint32_t GetConnections(_XZUBPEERCONNECTIONS* connections);
  virtual uint32_t GetResourceData(_XZUBRESOURCEDATA* data);
  virtual uint32_t MigrateResource(_XZUBMIGRATEDATA* request);
  virtual uint32_t RefreshLocalCache(int cluster, int clusterRevision, const char* resource, int resourceRevision);
  virtual uint32_t ResetResources();
  // Drops the pooled connection of that peer only.
  virtual uint32_t ClearConnection(const char* cluster);
  virtual uint32_t GetStatus(const char* cluster, _XZUBSTATUS* status);
  // "." and this cluster's own name (any letter case).
  virtual bool IsThisCluster(const char* cluster);
};

// The engine in use: the daemon's own unless a test put another in place.
CEngine& Engine();
void SetEngine(CEngine* engine);

}  // namespace ZubVfs
