// Management verbs about the state of a cluster: getClusterStatus and
// getResourceStatus.
#include <string.h>

#include "manage_verbs.h"
#include "vfsengine.h"
#include "vfspayload.h"
#include "vfsremote.h"
#include "zub/zuberror.h"
#include "zub/zubnames.h"
#include "zub/zubtrace.h"
#include "zubeng/status.h"

namespace ZubVfs {

namespace {

// Sent to the cluster's management file; its reply carries a listClusterNodes element.
const char kNodesRequest[] =
    "<virtualIO><datastream name=\"command\"/></virtualIO><vekRequest><clusterManage><listClusterNodes/>"
    "</clusterManage></vekRequest>";
// Same as above, but its reply carries a listClusterResources element.
const char kResourcesRequest[] =
    "<virtualIO><datastream name=\"command\"/></virtualIO><vekRequest><clusterManage><listClusterResources/>"
    "</clusterManage></vekRequest>";

// A cluster's listing: the cluster the verb names, its status record, and
// an element of its management file's reply (the reply holds the text).
struct XListing {
  std::string cluster;
  StatusPtr status;
  RemotePtr reply;
  XXMLELEMENT element;
};

// The steps run in order: read and bound the cluster name, fetch its status from the engine, send
// the request to that cluster, then find the named element in the reply. Any failure returns at
// once and leaves the listing partly filled.
uint32_t ReadListing(CVerb& verb, const char* request, const char* name, XListing* listing) {
  if (!verb.Text("cluster", &listing->cluster)) return ERR_INVALID_XML;
  if (listing->cluster.size() > kNameMax) return ERR_INVALID_PARAMETER;
  listing->status.reset(ZUBLIB_AllocStatus());
  if (!listing->status) return ERR_NO_MEMORY;
  uint32_t e = Engine().GetStatus(listing->cluster.c_str(), listing->status.get());
  if (e != ERR_SUCCESS) return e;
  e = AskCluster(listing->cluster.c_str(), kManageFile, request, &listing->reply);
  if (e != ERR_SUCCESS) return e;
  return FindIn(*listing->reply, name, &listing->element) ? ERR_SUCCESS : ERR_INVALID_XML;
}

// No list gives "cannotConnect". A state of 3 or more returns "cannotConnect" at once; otherwise
// any 2 gives "invalidCredentials". States 0, 2 give "invalidCredentials"; states 2, 3 give
// "cannotConnect".
const char* ConnectionStatus(const _XZUBPEERSTATUS* list) {
  if (!list) return "cannotConnect";
  bool invalid = false;
  for (const _XZUBPEERSTATUS* s = list; s; s = s->pNext) {
    if (s->dwState >= 3) return "cannotConnect";
    if (s->dwState == 2) invalid = true;
  }
  return invalid ? "invalidCredentials" : "okay";
}

// The word from the connection states the engine holds for the group's
// peers (this cluster's own object manager among them): a cluster's status
// record carries none, so "okay" means that every peer is okay. No cached
// cluster: no peers.
uint32_t GroupConnectionWord(const char** word) {
  ClusterDataPtr data(ZUBLIB_AllocClusterData());
  if (!data) return ERR_NO_MEMORY;
  *word = ConnectionStatus(Engine().GetClusterData(data.get()) == ERR_SUCCESS ? data->pPeerStatus : nullptr);
  return ERR_SUCCESS;
}

// One line of getResourceStatus; texts longer than their fields are cut.
struct XSTATUSLINE {
  std::string name, type, state, location, incarnation, revision, upSince;
  // Up to four peers; an empty entry is not written.
  std::string peers[4];
  bool enabled = false;
};

// Cut("abcdef", 4) gives "abcd".
std::string Cut(const std::string& text, size_t size) { return text.size() > size ? text.substr(0, size) : text; }

// ALL keeps every line. ZUB keeps enabled lines only. LOCAL keeps lines that are not enabled, and
// enabled lines that list the cluster among their peers.
enum EFILTER { FILTER_ALL, FILTER_ZUB, FILTER_LOCAL };

// A value matches a keyword over the shorter of the two lengths.
bool Matches(const std::string& value, const char* keyword) {
  // With the shorter length, "lo" matches "local" and "zubx" matches "zub". An empty value matches
  // every keyword, so the first test picks FILTER_ZUB.
  size_t n = value.size() < strlen(keyword) ? value.size() : strlen(keyword);
  return strncmp(value.c_str(), keyword, n) == 0;
}

// Fills one line from a resourceInfo element. Group data (type, peers, and a Secondary state)
// replaces the listing's values only for an enabled resource that the status record also lists.
uint32_t BuildLine(const XXMLELEMENT& info, const _XZUBSTATUS& status, XSTATUSLINE* line) {
  std::string text;
  if (!CVerb::Text("name", info, &text)) return ERR_INVALID_XML;
  line->name = Cut(text, kNameMax);
  bool stateSet = false;
  if (status.pResourceStatus) {
    int enabled = 0;
    uint32_t e = Engine().IsZubEnabled(text.c_str(), &enabled);
    const uint32_t eErr = e;
    ZUB_CHECK("Manage(1761.r862):", ERR_SUCCESS == eErr);
    // Not an object of the group: shown as the cluster services see it.
    if (e == ERR_INVALID_OBJECT) {
      enabled = 0;
    } else if (e != ERR_SUCCESS) {
      return e;
    }
    const _XZUBRESOURCESTATUS* listed = nullptr;
    // The walk never starts when the resource is not enabled. With duplicate names, the last
    // record found wins.
    for (const _XZUBRESOURCESTATUS* s = status.pResourceStatus; s && enabled; s = s->pNext)
      if (zub::SameName(s->szName, text.c_str())) listed = s;
    if (listed) {
      ResourcePtr resource(ZUBLIB_AllocResource());
      if (!resource) return ERR_NO_MEMORY;
      // The name has already been cut to kNameMax, so the copy is bounded by that.
      memcpy(resource->szName, line->name.c_str(), line->name.size() + 1);
      e = Engine().GetResourceInfo(resource.get());
      if (e != ERR_SUCCESS) return e;
      int i = 0;
      for (const _XZUBRESOURCEPEER* p = resource->pPeers; p && i < 4; p = p->pNext) line->peers[i++] = p->szName;
      line->enabled = true;
      std::string type;
      CVerb::Text("resourceType", info, &type);
      // The trimmed type is compared only on its first seven characters: text starting with
      // "<pool/>" becomes "<zubPool/>", and anything else becomes "<zubResource/>".
      line->type = Trim(type).compare(0, 7, "<pool/>") == 0 ? "<zubPool/>" : "<zubResource/>";
      // State 1 takes both the state and the location from the status record, and the listing's
      // own values are skipped.
      if (listed->dwState == 1) {
        line->state = "Secondary";
        line->location = listed->szLocation;
        stateSet = true;
      }
    }
  }
  // For a resource that is not enabled, the type is the trimmed content of resourceType cut to 14
  // characters; this element is required.
  if (!line->enabled) {
    XXMLELEMENT type;
    if (!CVerb::Child("resourceType", info, &type)) return ERR_INVALID_XML;
    line->type = Cut(Trim(Content(type)), 14);
  }
  if (!stateSet) {
    // The state is required and cut to 24 characters; an absent location is written as empty.
    if (!CVerb::Text("state", info, &text)) return ERR_INVALID_XML;
    line->state = Cut(text, 24);
    line->location = CVerb::Text("location", info, &text) ? Cut(text, kNameMax) : "";
  }
  // The incarnation is required; an absent revision or upSince is written as empty.
  if (!CVerb::Text("incarnation", info, &text)) return ERR_INVALID_XML;
  line->incarnation = Cut(text, 9);
  line->revision = CVerb::Text("revision", info, &text) ? Cut(text, 9) : "";
  line->upSince = CVerb::Text("upSince", info, &text) ? Cut(text, 23) : "";
  return ERR_SUCCESS;
}

bool Keep(const XSTATUSLINE& line, EFILTER filter, const std::string& cluster) {
  if (filter == FILTER_ALL) return true;
  if (filter == FILTER_ZUB) return line.enabled;
  if (!line.enabled) return true;
  for (const std::string& peer : line.peers)
    if (!peer.empty() && zub::SameName(peer.c_str(), cluster.c_str())) return true;
  return false;
}

// Writes every field, including empty ones; availablePeers holds only the non-empty peers.
void WriteLine(CReply& reply, const XSTATUSLINE& line) {
  reply.Open("statusInfo").Element("name", line.name);
  // The type is markup of the cluster services' reply; only a cut one is
  // written as text.
  if (line.type.size() < 14 || line.type == "<zubResource/>")
    reply.Open("resourceType", false).Raw(line.type).Close("resourceType");
  else
    reply.Element("resourceType", line.type);
  reply.Element("state", line.state).Element("location", line.location);
  reply.Element("incarnation", line.incarnation).Element("revision", line.revision);
  reply.Element("upSince", line.upSince).Open("availablePeers");
  for (const std::string& peer : line.peers)
    if (!peer.empty()) reply.Element("peer", peer);
  reply.Close("availablePeers").Close("statusInfo");
}

}  // namespace

// The status word comes from the group's peers, not from the named cluster's record. Epoch,
// masterNode, and each node's name and state are copied from the remote reply.
uint32_t GetClusterStatusVerb(CVerb& verb) {
  XListing listing;
  uint32_t e = ReadListing(verb, kNodesRequest, "listClusterNodes", &listing);
  if (e != ERR_SUCCESS) return e;
  const XXMLELEMENT& nodes = listing.element;
  const char* word = nullptr;
  e = GroupConnectionWord(&word);
  if (e != ERR_SUCCESS) return e;
  CReply& out = verb.Reply();
  out.Element("name", listing.cluster).Element("status", word);
  CopyChild(out, nodes, "epoch");
  CopyChild(out, nodes, "masterNode");
  ForEachChild("nodeInfo", nodes, [&](const XXMLELEMENT& node, const char*, size_t) -> uint32_t {
    out.Open("nodeInfo");
    CopyChild(out, node, "name");
    CopyChild(out, node, "state");
    out.Close("nodeInfo");
    return ERR_SUCCESS;
  });
  return out.Status();
}

// An absent filter keeps every line; a value matching none of the keywords fails the verb before
// any request is sent.
uint32_t GetResourceStatusVerb(CVerb& verb) {
  EFILTER filter = FILTER_ALL;
  std::string value;
  if (verb.Attribute("filter", &value)) {
    if (Matches(value, "zub"))
      filter = FILTER_ZUB;
    else if (Matches(value, "local"))
      filter = FILTER_LOCAL;
    else if (!Matches(value, "none"))
      return ERR_INVALID_XML;
  }
  XListing listing;
  uint32_t e = ReadListing(verb, kResourcesRequest, "listClusterResources", &listing);
  if (e != ERR_SUCCESS) return e;
  CReply& out = verb.Reply();
  uint32_t last = ERR_SUCCESS;
  // The callback always returns success, so every resourceInfo is visited. A line that fails is
  // skipped, and only the last line's result reaches the caller.
  ForEachChild("resourceInfo", listing.element, [&](const XXMLELEMENT& info, const char*, size_t) -> uint32_t {
    XSTATUSLINE line;
    last = BuildLine(info, *listing.status, &line);
    if (last == ERR_SUCCESS && Keep(line, filter, listing.cluster)) WriteLine(out, line);
    return ERR_SUCCESS;
  });
  return last != ERR_SUCCESS ? last : out.Status();
}

}  // namespace ZubVfs
