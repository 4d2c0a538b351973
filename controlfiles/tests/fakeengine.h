// An engine for the verbs' tests: answers from plain data and records every
// call that would change something.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "vfsengine.h"

namespace vfstest {

// A peer as FillCluster lists it; each reported state becomes one status node.
struct XFakePeer {
  std::string name, address;
  // Empty means the peer's status list is null.
  std::vector<uint32_t> reported;  // states this peer reported
};

// A resource as FillResource, GetResourceData and GetStatus build it.
struct XFakeResource {
  std::string name;
  // Disabled resources are skipped by GetStatus and reported as 0 by IsZubEnabled.
  bool enabled;
  // In preference order: the first peer gets 0.
  std::vector<std::string> peers;
  std::string location;
  // Makes GetStatus report state 1 for this resource instead of 0.
  bool secondary;
  // Adds the fixed load script with credentials and a script text that breaks a CDATA section.
  bool withScript;
};

struct XFakeConnection {
  std::string name, user, address;
  // Copied as is into the connection record.
  uint32_t state;
};

class CFakeEngine : public ZubVfs::CEngine {
 public:
  CFakeEngine();
  ~CFakeEngine() override;

  // Compared ignoring case by IsThisCluster, and the name written in cluster replies.
  std::string cluster = "c1";
  bool enabled = true;
  bool aff = false;
  // Adds one fixed transform to the cluster record.
  bool xform = true;
  std::vector<XFakePeer> peers;
  std::vector<uint32_t> ownStatus;  // this cluster's peer status list
  std::vector<XFakeResource> resources;
  std::vector<XFakeConnection> connections;
  std::map<std::string, std::string> files;  // "cluster|path" -> reply
  uint32_t code = 0;                          // result of every changing call
  uint32_t enabledCheck = 0;                  // forced result of IsZubEnabled
  // One line per changing call or remote request, in call order; tests clear it before each
  // request they check.
  std::vector<std::string> calls;

  uint32_t GetClusterInfo(_XZUBCLUSTER* c) override;
  uint32_t SetClusterInfo(const _XZUBCLUSTER* c) override;
  uint32_t SetCredentials(const char* cluster, char* text, int alreadyProtected) override;
  uint32_t GetResourceInfo(_XZUBRESOURCE* r) override;
  uint32_t SetResourceInfo(const _XZUBRESOURCE* r) override;
  uint32_t FindResource(const char* server, int kind, char* resource, unsigned long size) override;
  uint32_t RemoteRequest(const char* cluster, const char* path, const char* request, const char* tag,
                         _XZUBREMOTERESULT* result) override;
  uint32_t IsZubEnabled(const char* resource, int* enabled) override;
  uint32_t GetClusterData(_XZUBCLUSTERDATA* d) override;
  uint32_t GetClusterConnections(const char* cluster, _XZUBPEERCONNECTIONS* c) override;
  uint32_t GetConnections(_XZUBPEERCONNECTIONS* c) override;
  uint32_t GetResourceData(_XZUBRESOURCEDATA* d) override;
  uint32_t MigrateResource(_XZUBMIGRATEDATA* request) override;
  uint32_t RefreshLocalCache(int cluster, int clusterRevision, const char* resource, int resourceRevision) override;
  uint32_t ResetResources() override;
  uint32_t ClearConnection(const char* cluster) override;
  uint32_t GetStatus(const char* cluster, _XZUBSTATUS* status) override;
  bool IsThisCluster(const char* name) override;

 private:
  void FillCluster(_XZUBCLUSTER* c) const;
  void FillResource(const XFakeResource& from, _XZUBRESOURCE* r) const;
};

}  // namespace vfstest
