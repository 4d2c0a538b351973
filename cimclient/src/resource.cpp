/*
 * Wraps a provider cluster-resource instance. Typed getters read its properties, and instance
 * methods invoke the provider's online, offline and post-migration cleanup methods; their static
 * forms first find the resource by name, then make the same call. The cluster, transforms,
 * preferred peers and status are reached through association queries on the held instance and
 * wrapped with the same client. Results are int codes with 0 taken as success, and object
 * out-arguments are emptied before any work starts.
 */
#include "zubcim/resource.h"

#include <exception>

#include "associated.h"
#include "methods.h"
#include "properties.h"
#include "wrapping.h"
#include "zub/zublog.h"
#include "zubcim/cluster.h"
#include "zubcim/preferredpeer.h"
#include "zubcim/resourcestatus.h"
#include "zubcim/util.h"
#include "zubcim/xform.h"

namespace ZubCim {

using namespace CimXml;

const char* const Resource::className = "Tarvex_FarwatchClusterResource";
const char* const Resource::pn_InstanceID = "InstanceID";
const char* const Resource::pn_Settings = "zubSettings";
const char* const Resource::pn_UnloadSettings = "zubUnloadSettings";
const char* const Resource::pn_Revision = "zubRevision";
const char* const Resource::pn_ResourceName = "zubResourceName";
const char* const Resource::pn_Priority = "zubPriority";
const char* const Resource::pn_LoadSettings = "zubLoadSettings";
const char* const Resource::pn_Flags = "zubFlags";
const char* const Resource::mn_ZubOnline = "zubOnline";
const char* const Resource::mn_ZubOffline = "zubOffline";
const char* const Resource::mn_ZubPostMigrateCleanup = "zubPostMigrateCleanup";
const char* const Resource::an_OnlineNode = "strNode";
const char* const Resource::an_Forwarded = "bForwarded";
const char* const Resource::an_Type = "nType";

Resource::Resource(const CIMInstance& instance, const ClientRef& client) : ObjectBase(instance, client) {}
Resource::~Resource() {}

// A failed uint32 read yields the fallback 0xFFFFFFFF that UInt32Property hands to ReadAs; the
// trailing number only tags the log line.
uint32_t Resource::getFlags() const { return UInt32Property(m_instance, pn_Flags, "Resource", 47); }
String Resource::getLoadSettings() const { return StringProperty(m_instance, pn_LoadSettings, "Resource", 48); }
uint32_t Resource::getPriority() const { return UInt32Property(m_instance, pn_Priority, "Resource", 49); }
String Resource::getResourceName() const { return StringProperty(m_instance, pn_ResourceName, "Resource", 50); }
uint32_t Resource::getRevision() const { return UInt32Property(m_instance, pn_Revision, "Resource", 51); }
String Resource::getSettings() const { return StringProperty(m_instance, pn_Settings, "Resource", 52); }
String Resource::getUnloadSettings() const { return StringProperty(m_instance, pn_UnloadSettings, "Resource", 53); }
String Resource::getInstanceID() const { return StringProperty(m_instance, pn_InstanceID, "Resource", 54); }

int Resource::enumerateInstances(const ClientRef& client, CIMInstanceEnumeration& instances) {
  return Util::enumerateInstances(client, className, instances);
}

int Resource::zubOnline(const String& node, uint32_t& value, bool forwarded) const {
  CIMParamValueArray in;
  // An empty node name is sent as "*", so the provider always receives a node argument.
  in.append(CIMParamValue(an_OnlineNode, CIMValue(node.empty() ? String("*") : node)));
  // The forwarded flag is sent only when true; when false the parameter is left out rather than
  // sent as false.
  if (forwarded) in.append(CIMParamValue(an_Forwarded, CIMValue(true)));
  return InvokeForUInt32(*this, mn_ZubOnline, in, value, "Resource", 82);
}

int Resource::zubOffline(uint32_t& value) const {
  return InvokeForUInt32(*this, mn_ZubOffline, CIMParamValueArray(), value, "Resource", 118);
}

int Resource::zubPostMigrateCleanup(int32_t type, uint32_t& value) const {
  CIMParamValueArray in;
  in.append(CIMParamValue(an_Type, CIMValue(type)));
  return InvokeForUInt32(*this, mn_ZubPostMigrateCleanup, in, value, "Resource", 161);
}

// Looks the resource up by name with ResourceFactory::find and runs the instance method only if
// that returns 0; otherwise the find's code is returned and value is left untouched.
int Resource::zubOnline(const char* resourceName, const String& node, const ClientRef& client, uint32_t& value,
                        bool forwarded) {
  return CallOnFound(&ResourceFactory::find, client, resourceName,
                     [&](Resource& r) { return r.zubOnline(node, value, forwarded); });
}

int Resource::zubOffline(const char* resourceName, const ClientRef& client, uint32_t& value) {
  return CallOnFound(&ResourceFactory::find, client, resourceName, [&](Resource& r) { return r.zubOffline(value); });
}

int Resource::zubPostMigrateCleanup(const char* resourceName, int32_t type, const ClientRef& client,
                                    uint32_t& value) {
  return CallOnFound(&ResourceFactory::find, client, resourceName,
                     [&](Resource& r) { return r.zubPostMigrateCleanup(type, value); });
}

int Resource::getCluster(ClusterRef& cluster) const {
  // Emptied first so that a failure, or a resource with no associated cluster, leaves no stale
  // cluster behind.
  cluster.reset();
  CIMInstanceEnumeration found;
  int result = Util::associators(m_client, m_instance, found, Cluster::className, "Tarvex_FarwatchClusterResourceAssn");
  // Only the first associated cluster is wrapped. With none, result stays 0 and cluster stays
  // empty, and a wrap that throws turns into -1.
  if (result == 0 && found.hasMoreElements() &&
      !Wrap([&] { return found.nextElement(); }, m_client, cluster, "Resource", 291))
    result = -1;
  if (result != 0)
    ZUBLIB_Log(LOG_ERR, "Resource(303.r862): CIM Client error: %d,%s", result, m_client->lastError().c_str());
  return result;
}

int Resource::getXforms(XformArray& xforms) const {
  xforms.clear();
  // Appending onto the cleared array gives only this resource's transforms; the association class
  // name picks which link is followed.
  return AppendAssociated(*this, Xform::className, "Tarvex_FarwatchClusterResourceXformAssn", xforms, "Resource", 362);
}

int Resource::getPreferredPeers(PreferredPeerArray& peers) const {
  peers.clear();
  return AppendAssociated(*this, PreferredPeer::className, "Tarvex_FarwatchClusterResourcePreferredPeerAssn", peers,
                          "Resource", 330);
}

int Resource::getResourceStatus(ResourceStatusRef& status) const {
  status.reset();
  CIMInstanceEnumeration found;
  int result = Util::associators(m_client, m_instance, found, ResourceStatus::className,
                                 "Tarvex_FarwatchClusterResourceStatusAssn");
  if (result != 0) {
    ZUBLIB_Log(LOG_ERR, "Resource(233.r862): CIM Client error: %d,%s", result, m_client->lastError().c_str());
    return result;
  }
  int count = static_cast<int>(found.numberOfElements());
  // getRevision yields 0xFFFFFFFF on a failed read, so an unreadable revision takes the one-status
  // path below, not this one.
  if (getRevision() == 0) {
    // Not enabled for the group: no status may exist.
    if (count != 0) ZUBLIB_Log(LOG_ERR, "Resource(228.r862): Should be 0 instances of resource status, found %d\n", count);
    return 0;
  }
  // A wrong count is only logged: with two or more statuses the first enumerated one is still
  // taken.
  if (count != 1) ZUBLIB_Log(LOG_ERR, "Resource(205.r862): Should be 1 instance of resource status, found %d\n", count);
  try {
    // The status is built without a client, so it carries only the instance's property values.
    status = ResourceStatusRef(new ResourceStatus(found.nextElement()));
    return 0;
  } catch (const std::exception& e) {
    // Also when there is no instance to take.
    ZUBLIB_Log(LOG_ERR, "Resource(218.r862): Caught a std:exception: %s", e.what());
  }
  // Reached only through the catch, so a failed wrap is reported with the client's last error and
  // -1.
  ZUBLIB_Log(LOG_ERR, "Resource(233.r862): CIM Client error: %d,%s", -1, m_client->lastError().c_str());
  return -1;
}

// Walks every resource of the named cluster and gathers each one's status. The first nonzero code
// stops the walk, statuses gathered before it stay in the array, and resources whose revision is 0
// add nothing.
int Resource::getResourceStatus(const String& clusterName, const ClientRef& client, ResourceStatusArray& statuses) {
  statuses.clear();
  ClusterRef cluster;
  ResourceArray resources;
  int result = ClusterFactory::find(client, clusterName, cluster);
  if (result == 0) result = cluster->getResources(resources);
  for (size_t i = 0; result == 0 && i < resources.size(); ++i) {
    ResourceStatusRef status;
    result = resources[i]->getResourceStatus(status);
    if (result == 0 && status) statuses.append(status);
  }
  if (result != 0)
    ZUBLIB_Log(LOG_ERR, "Resource(264.r862): CIM Client error: %d,%s", result, client->lastError().c_str());
  return result;
}

// All resource instances are fetched with one query and matched here on the client side. A query
// failure returns its code, while no match returns -1 without a log line of its own.
int ResourceFactory::find(const ClientRef& client, const String& name, ResourceRef& resource) {
  resource.reset();
  CIMInstanceEnumeration found;
  int result = Util::execQuery(client, String("SELECT * FROM ") + Resource::className, found);
  if (result != 0) {
    ZUBLIB_Log(LOG_ERR, "Resource(394.r862): Error querying CIMOM for resource '%s'.", name.c_str());
    return result;
  }
  CIMInstance instance;
  if (!NextNamed(found, Resource::pn_ResourceName, name, "Resource", 50, instance)) return -1;
  // The lambda returns the local instance by reference, which holds because Wrap uses it only
  // while this call is still running.
  return Wrap([&]() -> const CIMInstance& { return instance; }, client, resource, "Resource", 418) ? 0 : -1;
}

}  // namespace ZubCim
