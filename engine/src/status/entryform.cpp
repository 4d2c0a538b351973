// Status engine: the node's cache of cluster, resource and peer records, and how it is kept current.
// Cluster and resource entries into their cached records. Every list keeps
// the directory's order, so that writing back an unchanged record leaves the
// stored order unchanged; only preferred peers are ordered, by preference.
#include <string.h>

#include <vector>

#include "dirform.h"
#include "statusinternal.h"
#include "zub/zuberror.h"
#include "zub/zublist.h"
#include "zub/zubrecordops.h"
#include "zubeng/xmldocs.h"

namespace ZubStatus {
namespace {

using zub::CListTail;
using zub::Reversed;

// Parses each value of an attribute into a new element and appends it to
// the list whose head lies at `list` (a record's field); values that do not
// parse are skipped. 0 or 1007.
template <class T, class Parse, class Free>
uint32_t ReadList(const CDsmlAttribute& attribute, T* (*alloc)(), Parse parse, Free release, void* list) {
  CListTail<T> built(list);
  uint32_t rc = ERR_SUCCESS;
  for (const CDsmlString& value : attribute.GetStringValueArray()) {
    T* element = alloc();
    if (!element) {
      rc = ERR_NO_MEMORY;
      break;
    }
    uint32_t parsed = parse(value, element);
    if (parsed == ERR_SUCCESS) {
      built.Append(element);
      continue;
    }
    element->pNext = nullptr;
    release(element);
    if (parsed == ERR_NO_MEMORY) {
      rc = parsed;
      break;
    }
  }
  return rc;
}

// The first value as a heap text at `text` (a record's field), none for an
// absent or empty value.
uint32_t ReadText(const CDsmlAttribute& attribute, void* text) {
  CDsmlString value = attribute.GetStringValue();
  if (value.GetLength() == 0) return ERR_SUCCESS;
  char* copy = static_cast<char*>(ZUBLIB_Alloc(value.GetLength() + 1));
  if (!copy) return ERR_NO_MEMORY;
  memcpy(copy, value.GetString(), value.GetLength() + 1);
  zub::Slot<char>(text).set(copy);
  return ERR_SUCCESS;
}

uint32_t ParseXform(const CDsmlString& v, _XZUBXFORM* x) { return ZUBLIB_ParseXformXml(v.GetString(), v.GetLength(), x); }
uint32_t ParsePeer(const CDsmlString& v, _XZUBPEER* p) { return ZUBLIB_ParsePeerXml(v.GetString(), v.GetLength(), p); }
uint32_t ParseMonitor(const CDsmlString& v, _XZUBMONITOR* m) { return ZUBLIB_ParseMonitorXML(v.GetString(), m); }
uint32_t ParseRule(const CDsmlString& v, _XZUBRULE* r) {
  uint32_t rc = ZUBLIB_ParseRuleXML(v.GetString(), r);
  // The document reader hands the conditions back to front.
  r->pConstructs = Reversed(r->pConstructs);
  return rc;
}
uint32_t ParseScript(const CDsmlString& v, _XZUBSCRIPTDATA* s) {
  uint32_t rc = ZUBENG_ParseScriptDataXml(v.GetString(), v.GetLength(), s);
  s->pParams = Reversed(s->pParams);
  return rc;
}

void FreeXform(_XZUBXFORM* x) { ZUBLIB_FreeXform(x, 0); }
void FreePeer(_XZUBPEER* p) { ZUBLIB_FreePeer(p, 0); }
void FreeMonitor(_XZUBMONITOR* m) { ZUBLIB_FreeMonitor(m); }
void FreeRule(_XZUBRULE* r) { ZUBLIB_FreeRule(r); }
void FreeScript(_XZUBSCRIPTDATA* s) { ZUBLIB_FreeScriptData(s, 0); }

// Preferred peers in ascending order of preference, equal ones in the
// directory's order (none, -1, first).
uint32_t ReadPreferredPeers(const CDsmlAttribute& attribute, void* list) {
  std::vector<_XZUBRESOURCEPEER*> peers;
  uint32_t rc = ERR_SUCCESS;
  for (const CDsmlString& value : attribute.GetStringValueArray()) {
    _XZUBRESOURCEPEER* p = ZUBLIB_AllocResourcePeer();
    if (!p) {
      rc = ERR_NO_MEMORY;
      break;
    }
    uint32_t parsed = ZUBLIB_ParseResourcePeerXml(value.GetString(), value.GetLength(), p);
    if (parsed != ERR_SUCCESS) {
      ZUBLIB_FreeResourcePeer(p, 0);
      if (parsed == ERR_NO_MEMORY) {
        rc = parsed;
        break;
      }
      continue;
    }
    size_t at = peers.size();
    while (at > 0 && static_cast<int32_t>(peers[at - 1]->dwPreference) > static_cast<int32_t>(p->dwPreference))
      --at;
    peers.insert(peers.begin() + at, p);
  }
  CListTail<_XZUBRESOURCEPEER> built(list);
  for (_XZUBRESOURCEPEER* p : peers) built.Append(p);
  return rc;
}

}  // namespace

uint32_t ReadClusterEntry(const CDsmlEntry& entry, _XZUBCLUSTER* c) {
  c->dwFlags = 0;
  SetName(c->szName, Attribute(entry, ATTR_CN).GetStringValue().GetString());
  CDsmlAttribute revision = Attribute(entry, ATTR_ZUBREVISION);
  c->dwRevision = Number(revision);
  if (revision.Size() > 0 && c->dwRevision != 0) c->dwFlags |= ZUB_CLUSTER_ENABLED;
  if (Number(Attribute(entry, ATTR_AFFSTATE)) != 0) c->dwFlags |= ZUB_CLUSTER_AFF;

  ZUBLIB_FreePeer(c->pPeers, 1);
  ZUBLIB_FreeXform(c->pXforms, 1);
  ZUBLIB_FreeMonitor(c->pMonitors);
  ZUBLIB_FreeRule(c->pRules);
  ZUBLIB_Free(c->pszAffSettings);
  ZUBLIB_Free(c->pszSettings);
  ZUBLIB_Free(c->pszNodeMap);
  c->pPeers = nullptr;
  c->pXforms = nullptr;
  c->pMonitors = nullptr;
  c->pRules = nullptr;
  c->pszAffSettings = c->pszSettings = c->pszNodeMap = nullptr;

  // Read straight into the emptied record: what was read before a failure
  // stays with it.
  uint32_t rc = ReadList(Attribute(entry, ATTR_PEERS), ZUBLIB_AllocPeer, ParsePeer, FreePeer, &c->pPeers);
  if (rc == ERR_SUCCESS)
    rc = ReadList(Attribute(entry, ATTR_SCRIPTS), ZUBLIB_AllocXform, ParseXform, FreeXform, &c->pXforms);
  if (rc == ERR_SUCCESS)
    rc = ReadList(Attribute(entry, ATTR_AFFMONITORS), ZUBLIB_AllocMonitor, ParseMonitor, FreeMonitor, &c->pMonitors);
  if (rc == ERR_SUCCESS)
    rc = ReadList(Attribute(entry, ATTR_AFFRULES), ZUBLIB_AllocRule, ParseRule, FreeRule, &c->pRules);
  if (rc == ERR_SUCCESS) rc = ReadText(Attribute(entry, ATTR_AFFSETTINGS), &c->pszAffSettings);
  if (rc == ERR_SUCCESS) rc = ReadText(Attribute(entry, ATTR_SETTINGS), &c->pszSettings);
  if (rc == ERR_SUCCESS) rc = ReadText(Attribute(entry, ATTR_NODEMAP), &c->pszNodeMap);
  return rc;
}

uint32_t ReadResourceEntry(const CDsmlEntry& entry, _XZUBRESOURCEDATA* d) {
  _XZUBRESOURCE& r = d->xResource;
  r.dwFlags = 0;
  SetName(r.szName, Attribute(entry, ATTR_CN).GetStringValue().GetString());
  ResourceDN(r.szDN, r.szName);
  CDsmlAttribute revision = Attribute(entry, ATTR_ZUBREVISION);
  r.dwRevision = Number(revision);
  if (revision.Size() > 0) r.dwFlags |= ZUB_RESOURCE_ENABLED;

  std::string own = ClusterName();
  CDsmlString state = Attribute(entry, ATTR_STATE).GetStringValue();
  if (strcmp(state.GetString(), "1") == 0) {
    r.dwFlags |= ZUB_RESOURCE_SECONDARY;
    if (strcmp(d->szLocation, ".") == 0 || SameName(d->szLocation, own.c_str())) d->szLocation[0] = '\0';
  } else {
    SetName(d->szLocation, own.c_str());
  }

  ZUBLIB_FreeResourcePeer(r.pPeers, 1);
  ZUBLIB_FreeXform(r.pXforms, 1);
  ZUBLIB_FreeScriptData(r.pLoadScripts, 1);
  ZUBLIB_FreeScriptData(r.pUnloadScripts, 1);
  ZUBLIB_Free(r.pszSettings);
  r.pPeers = nullptr;
  r.pXforms = nullptr;
  r.pLoadScripts = r.pUnloadScripts = nullptr;
  r.pszSettings = nullptr;

  uint32_t rc = ReadPreferredPeers(Attribute(entry, ATTR_PEERS), &r.pPeers);
  if (rc == ERR_SUCCESS)
    rc = ReadList(Attribute(entry, ATTR_SCRIPTS), ZUBLIB_AllocXform, ParseXform, FreeXform, &r.pXforms);
  if (rc == ERR_SUCCESS)
    rc = ReadList(Attribute(entry, ATTR_LOADSCRIPTS), ZUBLIB_AllocScriptData, ParseScript, FreeScript, &r.pLoadScripts);
  if (rc == ERR_SUCCESS)
    rc = ReadList(Attribute(entry, ATTR_UNLOADSCRIPTS), ZUBLIB_AllocScriptData, ParseScript, FreeScript,
                  &r.pUnloadScripts);
  if (rc == ERR_SUCCESS) rc = ReadText(Attribute(entry, ATTR_SETTINGS), &r.pszSettings);

  r.dwPriority = Number(Attribute(entry, ATTR_PRIORITY));
  if (Number(Attribute(entry, ATTR_FAILOVERMODE)) & 1u) r.dwFlags |= ZUB_RESOURCE_FAILOVER;
  d->dwRevision = Number(Attribute(entry, ATTR_REVISION));
  return rc;
}

}  // namespace ZubStatus
