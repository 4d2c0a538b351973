// A resource of a peer enabled for the group (class
// Tarvex_FarwatchClusterResource): its properties, associations and the
// online, offline and post-migration clean-up methods that migration calls.
#pragma once

#include <cstdint>

#include "zubcim/objectbase.h"

namespace ZubCim {

class Resource : public ObjectBase {
 public:
  static const char* const className;
  static const char* const pn_InstanceID;
  static const char* const pn_Settings;
  static const char* const pn_UnloadSettings;
  static const char* const pn_Revision;
  static const char* const pn_ResourceName;
  static const char* const pn_Priority;
  static const char* const pn_LoadSettings;
  static const char* const pn_Flags;
  static const char* const mn_ZubOnline;
  static const char* const mn_ZubOffline;
  static const char* const mn_ZubPostMigrateCleanup;
  static const char* const an_OnlineNode;
  static const char* const an_Forwarded;
  static const char* const an_Type;

  Resource(const CimXml::CIMInstance& instance, const ClientRef& client);
  ~Resource() override;

  uint32_t getFlags() const;
  String getLoadSettings() const;
  uint32_t getPriority() const;
  String getResourceName() const;
  uint32_t getRevision() const;
  String getSettings() const;
  String getUnloadSettings() const;
  String getInstanceID() const;

  static int enumerateInstances(const ClientRef& client, CimXml::CIMInstanceEnumeration& instances);

  // The methods; `value` receives the return value (the peer daemon's status
  // code), 0xFFFFFFFF when the call failed. An empty node goes as "*".
  // `forwarded`: a node of the resource's own cluster hands the online to its
  // master node (sent as bForwarded, which a peer's online leaves out).
  int zubOnline(const String& node, uint32_t& value, bool forwarded = false) const;
  int zubOffline(uint32_t& value) const;
  // `type` is the engine's clean-up type, sent as sint32.
  int zubPostMigrateCleanup(int32_t type, uint32_t& value) const;
  // The same on the resource found by name; the find's result (with `value`
  // untouched) when that fails.
  static int zubOnline(const char* resourceName, const String& node, const ClientRef& client, uint32_t& value,
                       bool forwarded = false);
  static int zubOffline(const char* resourceName, const ClientRef& client, uint32_t& value);
  static int zubPostMigrateCleanup(const char* resourceName, int32_t type, const ClientRef& client,
                                   uint32_t& value);

  // The resource's cluster; 0 with an empty reference when none was returned.
  int getCluster(ClusterRef& cluster) const;
  // The resource's rules and preferred peers, replacing the array's contents.
  int getXforms(XformArray& xforms) const;
  int getPreferredPeers(PreferredPeerArray& peers) const;
  // The resource's status: exactly one must exist while the resource is
  // enabled (revision not 0), none otherwise (0 with an empty reference).
  int getResourceStatus(ResourceStatusRef& status) const;
  // The statuses of every resource of the peer's cluster named clusterName,
  // replacing the array's contents; 0 or the first failure.
  static int getResourceStatus(const String& clusterName, const ClientRef& client, ResourceStatusArray& statuses);
};

class ResourceFactory {
 public:
  // The resource whose zubResourceName equals `name` in any letter case,
  // found with a "wql2" query: 0, -1 when none matches (no log), or the
  // query's result. The out reference is emptied first.
  static int find(const ClientRef& client, const String& name, ResourceRef& resource);
};

}  // namespace ZubCim
