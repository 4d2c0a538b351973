// Configuration verbs of resources and peer credentials: setCredentials,
// getResourceInfo and setResourceInfo.
#include <string.h>

#include <vector>

#include "config_verbs.h"
#include "vfsengine.h"
#include "vfspayload.h"
#include "zub/zuberror.h"
#include "zub/zublist.h"
#include "zubeng/status.h"
#include "zubeng/xmldocs.h"

namespace ZubVfs {

namespace {

// Resource names read by getResourceInfo are shorter than this.
const size_t kResourceNameLimit = 64;

// A buffer that is wiped before it goes: it holds credentials.
class CSecretBuffer {
 public:
  // Copies the element's content into a NUL-terminated buffer. No content pointer gives an empty
  // string.
  explicit CSecretBuffer(const XXMLELEMENT& element) {
    size_t length = element.pszContentStart ? element.nContentLength : 0;
    m_vText.assign(length + 1, '\0');
    if (length) memcpy(m_vText.data(), element.pszContentStart, length);
  }
  ~CSecretBuffer() { explicit_bzero(m_vText.data(), m_vText.size()); }
  char* Text() { return m_vText.data(); }

 private:
  std::vector<char> m_vText;
};

// Peers are appended in document order through the tail. A peer that fails to parse is freed and
// stops the walk, and the peers already appended stay on the record.
uint32_t ParsePeers(const XXMLELEMENT& peers, _XZUBRESOURCE* record) {
  uint32_t position = 0;
  zub::CListTail<_XZUBRESOURCEPEER> tail(&record->pPeers);
  return ForEachChild("peer", peers, [&](const XXMLELEMENT&, const char* text, size_t length) -> uint32_t {
    _XZUBRESOURCEPEER* peer = ZUBLIB_AllocResourcePeer();
    if (!peer) return ERR_NO_MEMORY;
    uint32_t e = ZUBLIB_ParseResourcePeerXml(text, length, peer);
    if (e != ERR_SUCCESS) {
      ZUBLIB_FreeResourcePeer(peer, 0);
      return e;
    }
    // The preference is the document position: the first peer gets 0, the second 1.
    peer->dwPreference = position++;
    tail.Append(peer);
    return ERR_SUCCESS;
  });
}

// Each xform is pushed onto the list head, so the list ends up in reverse document order. For
// example, A then B gives B, then A.
uint32_t ParseXforms(const XXMLELEMENT& xforms, _XZUBRESOURCE* record) {
  return ForEachChild("xform", xforms, [&](const XXMLELEMENT&, const char* text, size_t length) -> uint32_t {
    _XZUBXFORM* xform = ZUBLIB_AllocXform();
    if (!xform) return ERR_NO_MEMORY;
    uint32_t e = ZUBLIB_ParseXformXml(text, length, xform);
    if (e != ERR_SUCCESS) {
      ZUBLIB_FreeXform(xform, 0);
      return e;
    }
    xform->pNext = record->pXforms;
    record->pXforms = xform;
    return ERR_SUCCESS;
  });
}

// Also prepends, so the scripts end up reversed. list is a reference, so the caller's pointer
// follows the new head.
uint32_t ParseScripts(const XXMLELEMENT& settings, _XZUBSCRIPTDATA*& list) {
  return ForEachChild("pexa", settings, [&](const XXMLELEMENT&, const char* text, size_t length) -> uint32_t {
    _XZUBSCRIPTDATA* script = ZUBLIB_AllocScriptData();
    if (!script) return ERR_NO_MEMORY;
    uint32_t e = ZUBENG_ParseScriptDataXml(text, length, script);
    if (e != ERR_SUCCESS) {
      ZUBLIB_FreeScriptData(script, 0);
      return e;
    }
    script->pNext = list;
    list = script;
    return ERR_SUCCESS;
  });
}

// Masked means the text equals kMaskedCredentials exactly. Null credentials never count as masked.
bool Masked(const _XZUBSCRIPTDATA* s) {
  return s->pszCredentials && strcmp(s->pszCredentials, kMaskedCredentials) == 0;
}

// Replies show stored script credentials masked; a setting written back from
// such a reply keeps the credentials stored for the script of the same key.
uint32_t RestoreMaskedCredentials(_XZUBRESOURCE* record) {
  // lists copies the head pointers, and changes made through s alter the nodes that the record
  // owns.
  _XZUBSCRIPTDATA* lists[] = {record->pLoadScripts, record->pUnloadScripts};
  bool any = false;
  for (const _XZUBSCRIPTDATA* list : lists)
    for (const _XZUBSCRIPTDATA* s = list; s; s = s->pNext) any = any || Masked(s);
  // The engine lookup is skipped entirely when no script is masked.
  if (!any) return ERR_SUCCESS;
  ResourcePtr stored(ZUBLIB_AllocResource());
  if (!stored) return ERR_NO_MEMORY;
  memcpy(stored->szName, record->szName, sizeof stored->szName);
  // Any failure to read the stored resource is reported as ERR_INVALID_CREDENTIALS, not as the
  // engine's code.
  if (Engine().GetResourceInfo(stored.get()) != ERR_SUCCESS) return ERR_INVALID_CREDENTIALS;
  const _XZUBSCRIPTDATA* storedLists[] = {stored->pLoadScripts, stored->pUnloadScripts};
  // Index 0 pairs load with load scripts and index 1 unload with unload. Scripts match when their
  // xKey bytes are equal.
  for (int i = 0; i < 2; ++i) {
    for (_XZUBSCRIPTDATA* s = lists[i]; s; s = s->pNext) {
      if (!Masked(s)) continue;
      const _XZUBSCRIPTDATA* match = storedLists[i];
      while (match && memcmp(&match->xKey, &s->xKey, sizeof s->xKey) != 0) match = match->pNext;
      // Without a stored script of that key the mask is no credential.
      if (!match) return ERR_INVALID_CREDENTIALS;
      // The masked text is freed and nulled before the stored credentials are copied in.
      ZUBLIB_Free(s->pszCredentials);
      s->pszCredentials = nullptr;
      ZUBLIB_CopyString(&s->pszCredentials, match->pszCredentials);
    }
  }
  return ERR_SUCCESS;
}

}  // namespace

// cluster and blob are required. The third argument to SetCredentials is 1 when the request has no
// clearText element and 0 when it has one.
uint32_t SetCredentialsVerb(CVerb& verb) {
  std::string cluster;
  XXMLELEMENT blob;
  if (!verb.Text("cluster", &cluster) || !verb.Child("blob", &blob)) return ERR_INVALID_XML;
  // A name of exactly kNameMax characters is accepted.
  if (cluster.size() > kNameMax) return ERR_INVALID_PARAMETER;
  XXMLELEMENT clearText;
  const bool plain = !verb.Child("clearText", &clearText);
  CSecretBuffer text(blob);
  return Engine().SetCredentials(cluster.c_str(), text.Text(), plain ? 1 : 0);
}

uint32_t GetResourceInfoVerb(CVerb& verb) {
  std::string name;
  if (!verb.Text("name", &name)) return ERR_INVALID_XML;
  // The check leaves room for the terminator that the memcpy below copies. For example, a
  // 63-character name copies 64 bytes.
  if (name.size() >= kResourceNameLimit) return ERR_INVALID_PARAMETER;
  ResourcePtr resource(ZUBLIB_AllocResource());
  if (!resource) return ERR_NO_MEMORY;
  memcpy(resource->szName, name.c_str(), name.size() + 1);
  uint32_t e = Engine().GetResourceInfo(resource.get());
  if (e != ERR_SUCCESS) return e;
  CReply& reply = verb.Reply();
  reply.Element("name", resource->szName);
  if (resource->dwFlags & ZUB_RESOURCE_ENABLED) reply.Raw("<enabled/>\n");
  if (resource->pPeers) {
    reply.Open("peers");
    for (const _XZUBRESOURCEPEER* p = resource->pPeers; p; p = p->pNext)
      reply.Open("peer").Element("cluster", p->szName).Close("peer");
    reply.Close("peers");
  }
  if (resource->pXforms) WriteXforms(reply, resource->pXforms, {true, true, false});
  if (resource->pLoadScripts) {
    reply.Open("loadSettings");
    WriteScripts(reply, resource->pLoadScripts);
    reply.Close("loadSettings");
  }
  if (resource->pUnloadScripts) {
    reply.Open("unloadSettings");
    WriteScripts(reply, resource->pUnloadScripts);
    reply.Close("unloadSettings");
  }
  return reply.Status();
}

// The steps run in order: the name, which is required and non-empty, then the optional type
// attribute, enabled, peers, xforms and scripts, the credential restore, and the store. Each step
// runs only while e is still success.
uint32_t SetResourceInfoVerb(CVerb& verb) {
  XXMLELEMENT nameElement;
  std::string name;
  if (!verb.Child("name", &nameElement) || !verb.Text("name", &name) || name.empty()) return ERR_INVALID_XML;
  ResourcePtr record(ZUBLIB_AllocResource());
  if (!record) return ERR_NO_MEMORY;
  if (name.size() > kNameMax) return ERR_INVALID_PARAMETER;
  XXMLELEMENT typed = nameElement;
  uint32_t e = ERR_SUCCESS;
  // Only an attribute value of exactly "virtualServer" resolves the name through FindResource. Any
  // other value, or none, stores the name as given.
  if (XML_GetTagAttribute("type", &typed) == 0 && typed.nAttrValueLength == 13 &&
      memcmp(typed.pszAttrValueStart, "virtualServer", 13) == 0) {
    e = Engine().FindResource(name.c_str(), 0, record->szName, sizeof record->szName);
    if (e != ERR_SUCCESS) return e;
  } else {
    memcpy(record->szName, name.c_str(), name.size() + 1);
  }
  XXMLELEMENT element;
  // The record is built only from the request, not from stored settings, so an absent enabled
  // element stores the resource as disabled.
  record->dwFlags = verb.Child("enabled", &element) ? ZUB_RESOURCE_ENABLED : 0;
  if (verb.Child("peers", &element)) e = ParsePeers(element, record.get());
  if (e == ERR_SUCCESS && verb.Child("xforms", &element)) e = ParseXforms(element, record.get());
  // The scripts are parsed into locals and attached to the record whether or not parsing
  // succeeded. Scripts parsed before a failure end up on the record.
  _XZUBSCRIPTDATA* load = nullptr;
  _XZUBSCRIPTDATA* unload = nullptr;
  if (e == ERR_SUCCESS && verb.Child("loadSettings", &element)) e = ParseScripts(element, load);
  record->pLoadScripts = load;
  if (e == ERR_SUCCESS && verb.Child("unloadSettings", &element)) e = ParseScripts(element, unload);
  record->pUnloadScripts = unload;
  // Masked credentials are restored last, once both script lists are on the record.
  if (e == ERR_SUCCESS) e = RestoreMaskedCredentials(record.get());
  if (e != ERR_SUCCESS) return e;
  return Engine().SetResourceInfo(record.get());
}

}  // namespace ZubVfs
