/*
 * Implements the test engine from its public fields. Each read call builds the engine's record
 * lists from the plain data, allocating every node through the ZUBLIB allocators and chaining
 * nodes in order with Append. Each changing call only appends one line describing itself to calls
 * and returns code. The constructor installs the object as the engine the verbs call through
 * ZubVfs::SetEngine, and the destructor clears it again, so requests must run while the fake
 * lives. FillCluster and FillResource are shared by the get calls and fix the transform and
 * load-script contents that the verb tests compare byte for byte.
 */
#include "fakeengine.h"

#include <string.h>
#include <strings.h>

#include "zub/zuberror.h"
#include "zub/zubrecordops.h"
#include "zubeng/status.h"

namespace vfstest {

namespace {
// Copies the text with its terminating NUL into a fixed-size record field; callers pass only short
// test names.
void Copy(char* field, const std::string& text) { memcpy(field, text.c_str(), text.size() + 1); }

// Appends through an aligned local head (record list fields may be unaligned).
template <typename T>
void Append(T*& head, T* item) {
  // An empty list takes the item as its head; otherwise the item goes after the current last node.
  // Lists therefore keep the order items were added in, and the replies show peers, statuses and
  // connections in that same order.
  if (!head) {
    head = item;
    return;
  }
  T* last = head;
  while (last->pNext) last = last->pNext;
  last->pNext = item;
}

// Builds one peer-status node named "x" per state, in vector order. An empty vector gives a null
// list.
_XZUBPEERSTATUS* Statuses(const std::vector<uint32_t>& states) {
  _XZUBPEERSTATUS* list = nullptr;
  for (uint32_t s : states) {
    _XZUBPEERSTATUS* p = ZUBLIB_AllocPeerStatus();
    Copy(p->szName, "x");
    p->dwState = s;
    Append(list, p);
  }
  return list;
}

// Null pointers become "(null)" so recorded calls stay printable. The files map uses this too: a
// request naming no cluster is looked up under "(null)|" plus the path.
std::string Text(const char* s) { return s ? s : "(null)"; }
}  // namespace

CFakeEngine::CFakeEngine() {
  // c1 reports one state, 0, and c2 reports none; getPeerData and getClusterInfo list them in this
  // order.
  peers = {{"c1", "https://127.0.1.1:5989", {0}}, {"c2", "https://127.0.2.1:5989", {}}};
  // Makes this object the engine the verbs call; the destructor removes it.
  ZubVfs::SetEngine(this);
}

CFakeEngine::~CFakeEngine() { ZubVfs::SetEngine(nullptr); }

void CFakeEngine::FillCluster(_XZUBCLUSTER* c) const {
  Copy(c->szName, cluster);
  // The two booleans map onto the two cluster flags; SetClusterInfo later records whatever flags
  // the verb sends back.
  c->dwFlags = (enabled ? ZUB_CLUSTER_ENABLED : 0) | (aff ? ZUB_CLUSTER_AFF : 0);
  _XZUBPEER* list = nullptr;
  for (const XFakePeer& from : peers) {
    _XZUBPEER* p = ZUBLIB_AllocPeer();
    Copy(p->szName, from.name);
    Copy(p->szAddress, from.address);
    p->pStatus = Statuses(from.reported);
    Append(list, p);
  }
  c->pPeers = list;
  // The single transform has a search text holding '<' so replies must escape it, and a fixed key
  // that replies write as four hex fields.
  if (xform) {
    _XZUBXFORM* x = ZUBLIB_AllocXform();
    ZUBLIB_CopyString(&x->pszSearch, "a<b");
    ZUBLIB_CopyString(&x->pszReplace, "x");
    ZUBLIB_CopyString(&x->pszDescription, "d");
    x->dwRegex = 1;
    x->xKey = {{1, 2, 3, 4}};
    c->pXforms = x;
  }
}

void CFakeEngine::FillResource(const XFakeResource& from, _XZUBRESOURCE* r) const {
  Copy(r->szName, from.name);
  r->dwFlags = from.enabled ? ZUB_RESOURCE_ENABLED : 0;
  // Preferences number the peers 0, 1, 2… in list order. For example, WEB1 with peers c1 and c2
  // gives c1 preference 0 and c2 preference 1, as the cluster report shows.
  uint32_t preference = 0;
  _XZUBRESOURCEPEER* list = nullptr;
  for (const std::string& name : from.peers) {
    _XZUBRESOURCEPEER* p = ZUBLIB_AllocResourcePeer();
    Copy(p->szName, name);
    p->dwPreference = preference++;
    Append(list, p);
  }
  r->pPeers = list;
  // One load script with stored credentials and a script text containing "]]>". Replies must split
  // that text across CDATA sections and show the credentials masked.
  if (from.withScript) {
    _XZUBSCRIPTDATA* s = ZUBLIB_AllocScriptData();
    ZUBLIB_CopyString(&s->pszName, "load");
    s->xKey = {{5, 6, 7, 8}};
    s->wOrder = 1;
    s->dwScheme = 1;
    ZUBLIB_CopyString(&s->pszHost, "san");
    s->wPort = 5989;
    ZUBLIB_CopyString(&s->pszNamespace, "root/cimv2");
    ZUBLIB_CopyString(&s->pszPrincipal, "admin");
    ZUBLIB_CopyString(&s->pszCredentials, "c2VjcmV0");
    ZUBLIB_CopyString(&s->pszScript, "echo ]]> done");
    s->pParams = ZUBLIB_AllocNVPairE("volume", "V1");
    r->pLoadScripts = s;
  }
}

uint32_t CFakeEngine::GetClusterInfo(_XZUBCLUSTER* c) {
  FillCluster(c);
  return ERR_SUCCESS;
}

uint32_t CFakeEngine::SetClusterInfo(const _XZUBCLUSTER* c) {
  // Changing calls only record their argument and return code, so a test can make every change
  // fail by setting code.
  calls.push_back("SetClusterInfo flags=" + std::to_string(c->dwFlags));
  return code;
}

uint32_t CFakeEngine::SetCredentials(const char* name, char* text, int alreadyProtected) {
  calls.push_back("SetCredentials " + Text(name) + " " + Text(text) + " " + std::to_string(alreadyProtected));
  return code;
}

uint32_t CFakeEngine::GetResourceInfo(_XZUBRESOURCE* r) {
  // Exact, case-sensitive match on the name the caller put in szName. An unknown name returns
  // ERR_INVALID_OBJECT, which the getResourceInfo case with an unknown 63-character name sees as
  // 1003.
  for (const XFakeResource& from : resources)
    if (from.name == r->szName) {
      FillResource(from, r);
      return ERR_SUCCESS;
    }
  return ERR_INVALID_OBJECT;
}

uint32_t CFakeEngine::SetResourceInfo(const _XZUBRESOURCE* r) {
  // Records name, flags, then each peer with its preference, each transform's search and each load
  // script's name and credentials, every entry followed by a comma. The tests can thus check the
  // order the verb built; e.g. transforms sent as X then Y arrive as "Y,X,".
  std::string call = "SetResourceInfo " + std::string(r->szName) + " flags=" + std::to_string(r->dwFlags) + " peers=";
  for (const _XZUBRESOURCEPEER* p = r->pPeers; p; p = p->pNext)
    call += std::string(p->szName) + ":" + std::to_string(p->dwPreference) + ",";
  call += " xforms=";
  for (const _XZUBXFORM* x = r->pXforms; x; x = x->pNext) call += Text(x->pszSearch) + ",";
  call += " load=";
  for (const _XZUBSCRIPTDATA* s = r->pLoadScripts; s; s = s->pNext)
    call += Text(s->pszName) + ":" + Text(s->pszCredentials) + ",";
  calls.push_back(call);
  return code;
}

uint32_t CFakeEngine::FindResource(const char* server, int, char* resource, unsigned long size) {
  // Only the virtual server POOL1_SERVER resolves, to POOL1; any other name gives
  // ERR_INVALID_OBJECT. The kind argument is not used.
  if (strcmp(server, "POOL1_SERVER") != 0) return ERR_INVALID_OBJECT;
  snprintf(resource, size, "%s", "POOL1");
  return ERR_SUCCESS;
}

uint32_t CFakeEngine::RemoteRequest(const char* name, const char* path, const char* request, const char* tag,
                                    _XZUBREMOTERESULT* result) {
  calls.push_back("RemoteRequest " + Text(name) + " " + Text(path) + " " + Text(tag) + " " + Text(request));
  // The stored reply is keyed by cluster, '|' and path. An unknown key gives
  // ERR_VFS_COMMUNICATION, which the remoteRequest case for c9 sees as 1008; the call is recorded
  // either way.
  auto f = files.find(Text(name) + "|" + path);
  if (f == files.end()) return ERR_VFS_COMMUNICATION;
  ZUBLIB_CopyString(&result->pszText, f->second.c_str());
  result->qwLength = f->second.size();
  return ERR_SUCCESS;
}

uint32_t CFakeEngine::IsZubEnabled(const char* resource, int* flag) {
  // A non-zero enabledCheck is returned before any lookup, so every resource check fails with it.
  if (enabledCheck) return enabledCheck;
  // Matches ignoring case, unlike GetResourceInfo. An unknown resource gives ERR_INVALID_OBJECT
  // and leaves flag untouched.
  for (const XFakeResource& r : resources)
    if (strcasecmp(r.name.c_str(), resource) == 0) {
      *flag = r.enabled ? 1 : 0;
      return ERR_SUCCESS;
    }
  return ERR_INVALID_OBJECT;
}

uint32_t CFakeEngine::GetClusterData(_XZUBCLUSTERDATA* d) {
  FillCluster(&d->xCluster);
  // The cluster's own status list comes from ownStatus, separate from the states each peer
  // reported.
  d->pPeerStatus = Statuses(ownStatus);
  return ERR_SUCCESS;
}

uint32_t CFakeEngine::GetClusterConnections(const char* name, _XZUBPEERCONNECTIONS* c) {
  calls.push_back("GetClusterConnections " + Text(name));
  return GetConnections(c);
}

uint32_t CFakeEngine::GetConnections(_XZUBPEERCONNECTIONS* c) {
  for (const XFakeConnection& from : connections) {
    _XZUBCONNECTION* p = ZUBLIB_AllocConnection();
    Copy(p->szName, from.name);
    Copy(p->szUser, from.user);
    Copy(p->szAddress, from.address);
    p->dwState = from.state;
    // Appends to whatever list c already holds, through a local head that is then stored back.
    _XZUBCONNECTION* head = c->pConnections;
    Append(head, p);
    c->pConnections = head;
  }
  return ERR_SUCCESS;
}

uint32_t CFakeEngine::GetResourceData(_XZUBRESOURCEDATA* d) {
  // With no resources the call fails with ERR_NO_DATA. Otherwise d itself holds the first
  // resource, and each further one gets a newly allocated node chained through pNext.
  if (resources.empty()) return ERR_NO_DATA;
  _XZUBRESOURCEDATA* target = d;
  for (size_t i = 0; i < resources.size(); ++i) {
    if (i > 0) {
      target->pNext = ZUBLIB_AllocResourceData();
      target = target->pNext;
    }
    FillResource(resources[i], &target->xResource);
    Copy(target->szLocation, resources[i].location);
  }
  return ERR_SUCCESS;
}

uint32_t CFakeEngine::MigrateResource(_XZUBMIGRATEDATA* r) {
  // Fields are joined with '|' and empty ones stay empty; e.g. a move with only a target cluster
  // is recorded as "Migrate WEB1||c2|".
  calls.push_back("Migrate " + std::string(r->szResource) + "|" + r->szSource + "|" + r->szDestination + "|" +
                  r->szNode);
  return code;
}

uint32_t CFakeEngine::RefreshLocalCache(int c, int cr, const char* resource, int rr) {
  calls.push_back("Refresh " + std::to_string(c) + " " + std::to_string(cr) + " " + Text(resource) + " " +
                  std::to_string(rr));
  return code;
}

uint32_t CFakeEngine::ResetResources() {
  calls.push_back("Reset");
  return code;
}

uint32_t CFakeEngine::ClearConnection(const char* name) {
  calls.push_back("Clear " + Text(name));
  return code;
}

bool CFakeEngine::IsThisCluster(const char* name) {
  // "." always means this cluster; otherwise the name is compared ignoring case, so "C1" matches
  // "c1". The remoteRequest refusal cases rely on this.
  return strcmp(name, ".") == 0 || strcasecmp(name, cluster.c_str()) == 0;
}

// As the engine's: the record carries no peer statuses (a peer's report
// goes to the cache).
uint32_t CFakeEngine::GetStatus(const char* name, _XZUBSTATUS* status) {
  Copy(status->szName, name);
  for (const XFakeResource& r : resources) {
    // Disabled resources are left out. Enabled ones are appended in order, with state 1 when
    // secondary and 0 otherwise.
    if (!r.enabled) continue;
    _XZUBRESOURCESTATUS* s = ZUBLIB_AllocResourceStatus();
    Copy(s->szName, r.name);
    Copy(s->szLocation, r.location);
    s->dwState = r.secondary ? 1 : 0;
    _XZUBRESOURCESTATUS* head = status->pResourceStatus;
    Append(head, s);
    status->pResourceStatus = head;
  }
  return ERR_SUCCESS;
}

}  // namespace vfstest
