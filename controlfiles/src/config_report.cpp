// Configuration verbs built from the cluster services' own control files:
// listClusterResources and getClusterReport.
#include <string.h>
#include <strings.h>

#include "config_verbs.h"
#include "vfsengine.h"
#include "vfsremote.h"
#include "zub/zuberror.h"
#include "zub/zublog.h"
#include "zubeng/status.h"

namespace ZubVfs {

namespace {

// The request documents sent to the cluster services' own control files, one for each remote verb.
const char kListRequest[] =
    "<virtualIO><datastream name=\"command\"/></virtualIO><vekRequest><clusterConfig><listClusterResources/>"
    "</clusterConfig></vekRequest>";
const char kReportRequest[] =
    "<virtualIO><datastream name=\"command\"/></virtualIO><vekRequest><clusterReport><getClusterReport/>"
    "</clusterReport></vekRequest>";

// Compares only the prefix's length, so a text shorter than the prefix gives false.
bool StartsWith(const std::string& text, const char* prefix) { return text.compare(0, strlen(prefix), prefix) == 0; }

// 1003 (not an object of the group) counts as "not enabled".
uint32_t Enabled(const std::string& name, bool* enabled) {
  int flag = 0;
  uint32_t e = Engine().IsZubEnabled(name.c_str(), &flag);
  *enabled = e == ERR_SUCCESS && flag != 0;
  // *enabled is true only on success with a non-zero flag, so any failure reads as disabled. Codes
  // other than ERR_INVALID_OBJECT still reach the caller.
  return e == ERR_INVALID_OBJECT ? ERR_SUCCESS : e;
}

// Linear search by exact name. Returns nullptr when the name is absent or the list is empty or
// null.
const _XZUBRESOURCEDATA* FindData(const _XZUBRESOURCEDATA* list, const std::string& name) {
  for (const _XZUBRESOURCEDATA* d = list; d; d = d->pNext)
    if (name == d->xResource.szName) return d;
  return nullptr;
}

// The clusterState part of the report; the first failing code.
uint32_t WriteClusterState(CReply& reply, const XXMLELEMENT& state, const _XZUBRESOURCEDATA* resources) {
  // epoch, masterNode and nodeInfo are copied as given before the resourceInfo entries are
  // rewritten one by one.
  reply.Open("clusterState");
  CopyChild(reply, state, "epoch");
  CopyChild(reply, state, "masterNode");
  CopyChild(reply, state, "nodeInfo");
  uint32_t e = ForEachChild("resourceInfo", state, [&](const XXMLELEMENT& info, const char*, size_t) -> uint32_t {
    reply.Open("resourceInfo");
    XXMLELEMENT element;
    std::string name, type;
    // The element is closed before the error return, so the tags written so far stay balanced.
    if (!CVerb::Child("name", info, &element) || !CVerb::Text("name", info, &name)) {
      reply.Close("resourceInfo");
      return ERR_INVALID_XML;
    }
    reply.Copy("name", element);
    CopyChild(reply, info, "incarnation");
    CopyChild(reply, info, "revision");
    CopyChild(reply, info, "upSince");
    XXMLELEMENT typeElement;
    if (!CVerb::Child("resourceType", info, &typeElement)) {
      reply.Close("resourceInfo");
      return ERR_INVALID_XML;
    }
    type = Trim(Content(typeElement));
    bool enabled = false;
    // The code from Enabled is not acted on here. It is returned only after this resourceInfo is
    // complete.
    uint32_t check = Enabled(name, &enabled);
    // For an enabled resource with no location in the report, the location comes from the cached
    // resource data, or is empty when the resource is not cached, and the state defaults to
    // "secondary".
    if (enabled) {
      XXMLELEMENT location;
      if (!CVerb::Child("location", info, &location)) {
        const _XZUBRESOURCEDATA* data = FindData(resources, name);
        reply.Element("location", data ? data->szLocation : "");
        reply.Element("state", "secondary");
      } else {
        reply.Copy("location", location);
        XXMLELEMENT stateElement;
        if (CVerb::Child("state", info, &stateElement))
          reply.Copy("state", stateElement);
        else
          reply.Element("state", "secondary");
      }
      type = ZubType(type);
    } else {
      // A resource that is not enabled gets state before location, the reverse of the enabled
      // branch's order, and its type is kept as reported.
      CopyChild(reply, info, "state");
      CopyChild(reply, info, "location");
    }
    // The type is written last, as raw markup: rewritten by ZubType when enabled, trimmed as
    // reported otherwise.
    reply.Open("resourceType", false).Raw(type).Close("resourceType").Close("resourceInfo");
    return check;
  });
  reply.Close("clusterState");
  return e;
}

// Lists only the enabled resources, each with its peers and their preferences, its xforms, and its
// load and unload scripts when present. A null list gives an empty resourceConfig.
void WriteResourceConfig(CReply& reply, const _XZUBRESOURCEDATA* resources) {
  reply.Open("resourceConfig");
  for (const _XZUBRESOURCEDATA* d = resources; d; d = d->pNext) {
    const _XZUBRESOURCE& r = d->xResource;
    if (!(r.dwFlags & ZUB_RESOURCE_ENABLED)) continue;
    reply.Open("resource").Element("name", r.szName).Open("peers");
    for (const _XZUBRESOURCEPEER* p = r.pPeers; p; p = p->pNext)
      reply.Open("peer").Element("cluster", p->szName).Number("preference", p->dwPreference).Close("peer");
    reply.Close("peers");
    WriteXforms(reply, r.pXforms, {false, false, false});
    if (r.pLoadScripts) {
      reply.Open("loadSettings");
      WriteScripts(reply, r.pLoadScripts);
      reply.Close("loadSettings");
    }
    if (r.pUnloadScripts) {
      reply.Open("unloadSettings");
      WriteScripts(reply, r.pUnloadScripts);
      reply.Close("unloadSettings");
    }
    reply.Close("resource");
  }
  reply.Close("resourceConfig");
}

}  // namespace

// Only the start of the trimmed markup counts. For example, "<pool/>" gives "<zubPool/>", while
// any other text, the empty one included, gives "<zubResource/>".
std::string ZubType(const std::string& type) {
  if (StartsWith(type, "<pool/>")) return "<zubPool/>";
  if (StartsWith(type, "<template/>")) return "<zubTemplate/>";
  return "<zubResource/>";
}

// Asks the cluster service's configuration file for its resources and re-emits each resourceInfo,
// with the type rewritten for enabled resources. Unlike getClusterReport, a failure from Enabled
// is logged and ends the verb.
uint32_t ListClusterResourcesVerb(CVerb& verb) {
  RemotePtr reply;
  uint32_t e = AskCluster(nullptr, kConfigFile, kListRequest, &reply);
  if (e != ERR_SUCCESS) return e;
  XXMLELEMENT list;
  if (!FindIn(*reply, "listClusterResources", &list)) return ERR_INVALID_XML;
  CReply& out = verb.Reply();
  // Missing name or type elements are rejected before anything is opened, so no partial element is
  // written for them.
  e = ForEachChild("resourceInfo", list, [&](const XXMLELEMENT& info, const char*, size_t) -> uint32_t {
    XXMLELEMENT nameElement, typeElement;
    std::string name;
    if (!CVerb::Child("name", info, &nameElement) || !CVerb::Text("name", info, &name) ||
        !CVerb::Child("resourceType", info, &typeElement))
      return ERR_INVALID_XML;
    out.Open("resourceInfo").Copy("name", nameElement);
    std::string type = Trim(Content(typeElement));
    bool enabled = false;
    uint32_t check = Enabled(name, &enabled);
    if (check != ERR_SUCCESS) {
      ZUBLIB_Log(LOG_ERR, "Config(1849.r862): Error retrieving resource info: %d", static_cast<int>(check));
      out.Close("resourceInfo");
      return check;
    }
    if (enabled) type = ZubType(type);
    out.Open("resourceType", false).Raw(type).Close("resourceType");
    CopyChild(out, info, "ipAddress");
    CopyChild(out, info, "distinguishedName");
    CopyChild(out, info, "poolName");
    out.Close("resourceInfo");
    return ERR_SUCCESS;
  });
  return e != ERR_SUCCESS ? e : out.Status();
}

// The three local records are allocated up front, and a failed allocation of any of them ends the
// verb before the engine is asked.
uint32_t GetClusterReportVerb(CVerb& verb) {
  ClusterDataPtr cluster(ZUBLIB_AllocClusterData());
  ConnectionsPtr connections(ZUBLIB_AllocPeerConnections());
  ResourceDataPtr resources(ZUBLIB_AllocResourceData());
  if (!cluster || !connections || !resources) return ERR_NO_MEMORY;
  uint32_t e = Engine().GetClusterData(cluster.get());
  if (e == ERR_SUCCESS) e = Engine().GetClusterConnections(".", connections.get());
  if (e != ERR_SUCCESS) return e;
  // No cached resource is an empty list, not a failure.
  e = Engine().GetResourceData(resources.get());
  // anyResource is false on ERR_NO_DATA, and the record then counts as an empty list.
  const bool anyResource = e == ERR_SUCCESS;
  if (e != ERR_SUCCESS && e != ERR_NO_DATA) return e;
  RemotePtr report;
  e = AskCluster(nullptr, kReportFile, kReportRequest, &report);
  if (e != ERR_SUCCESS) return e;
  // Passing nullptr lets FindData and WriteResourceConfig see no resources instead of an unfilled
  // record.
  const _XZUBRESOURCEDATA* list = anyResource ? resources.get() : nullptr;

  CReply& out = verb.Reply();
  XXMLELEMENT element;
  // clusterState and clusterConfig from the remote report are optional, and each is written only
  // when found.
  if (FindIn(*report, "clusterState", &element)) {
    e = WriteClusterState(out, element, list);
    if (e != ERR_SUCCESS) return e;
  }
  if (FindIn(*report, "clusterConfig", &element)) out.Copy("clusterConfig", element);

  const _XZUBCLUSTER& c = cluster->xCluster;
  // The local configuration follows: the enabled state as an attribute and the peers with their
  // connection status words, usernames and addresses.
  out.Open("zubConfig").Open("clusterConfig").Element("name", c.szName);
  out.Raw((c.dwFlags & ZUB_CLUSTER_ENABLED) ? "<state enabled=\"true\"/>\n" : "<state enabled=\"false\"/>\n");
  out.Open("peers");
  for (const _XZUBCONNECTION* p = connections->pConnections; p; p = p->pNext) {
    out.Open("peer").Element("cluster", p->szName).Element("status", ConnectionWord(p->dwState));
    out.Element("username", p->szUser).Element("address", p->szAddress).Close("peer");
  }
  out.Close("peers");
  WriteXforms(out, c.pXforms, {false, false, true});
  // A failure writing the aff settings does not stop the rest. The document is still closed, and
  // the code is returned at the end.
  e = WriteAffSettings(out, c, true);
  out.Close("clusterConfig");
  WriteResourceConfig(out, list);
  out.Close("zubConfig");
  return e != ERR_SUCCESS ? e : out.Status();
}

}  // namespace ZubVfs
