// Status engine: the node's cache of cluster, resource and peer records, and how it is kept current.
// Modification lists of the cluster and resource objects, and the values
// the cached lists are written as.
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <new>

#include "dirform.h"
#include "documents/common.h"
#include "zub/zuberror.h"
#include "zubeng/directory.h"
#include "zubeng/xmldocs.h"

namespace ZubStatus {

CDsmlAttribute Attribute(const CDsmlEntry& entry, EAttr attr) { return entry.GetAttribute(ZubEng::AttrName(attr)); }

// A null value yields an attribute with no values, which Delete uses to remove every value. The
// value is copied with its explicit size. A failed AddValue is thrown as std::bad_alloc, so
// callers building a list must catch std::exception.
void CModList::Push(CDsmlModification::OPERATOR op, EAttr attr, const std::string* value) {
  CDsmlAttribute attribute{CDsmlString(ZubEng::AttrName(attr))};
  if (value && !attribute.AddValue(CDsmlString(value->c_str(), value->size()))) throw std::bad_alloc();
  m_vMods.emplace_back(op, attribute);
}

void CModList::Add(EAttr attr, const std::string& value) { Push(CDsmlModification::OP_ADD, attr, &value); }

void CModList::AddClass(EClass objectClass) {
  std::string name = ZubEng::ClassName(objectClass);
  Push(CDsmlModification::OP_ADD, ATTR_OBJECTCLASS, &name);
}

void CModList::Replace(EAttr attr, const std::string& value) {
  Push(CDsmlModification::OP_REPLACE, attr, &value);
}

void CModList::Delete(EAttr attr) { Push(CDsmlModification::OP_DELETE, attr, nullptr); }

void CModList::DeleteValue(EAttr attr, const std::string& value) {
  Push(CDsmlModification::OP_DELETE, attr, &value);
}

// Emits the delete only when the read entry holds at least one value. This keeps the list free of
// deletes for attributes the entry lacks.
void CModList::DeleteIfPresent(const CDsmlEntry& entry, EAttr attr) {
  if (Attribute(entry, attr).Size() > 0) Delete(attr);
}

// Sends every collected modification in one call, in the order they were pushed.
uint32_t CModList::Apply(const char* name, bool byResourceName) {
  return ZUBLIB_ModifyEntry(name, byResourceName, m_vMods.data(), m_vMods.size());
}

namespace {

// Adds one CDATA-wrapped value per transform. On the first formatting error it stops and returns
// that code, leaving earlier values in mods.
uint32_t AddXforms(const _XZUBXFORM* xforms, CModList* mods) {
  for (const _XZUBXFORM* x = xforms; x; x = x->pNext) {
    std::string document;
    uint32_t rc = ZUBENG_FormatXformXml(x, &document);
    if (rc != ERR_SUCCESS) return rc;
    mods->Add(ATTR_SCRIPTS, ZubEng::WrapCdata(document));
  }
  return ERR_SUCCESS;
}

// Rules and monitors come from their writers as malloc'ed texts.
template <class T>
uint32_t AddDocuments(const T* list, char* (*format)(const T*, int), EAttr attr, CModList* mods) {
  // The unique_ptr frees each text on every path. A null text from the writer is reported as
  // ERR_NO_MEMORY.
  for (const T* element = list; element; element = element->pNext) {
    std::unique_ptr<char, decltype(&free)> document(format(element, 0), &free);
    if (!document) return ERR_NO_MEMORY;
    mods->Add(attr, ZubEng::WrapCdata(document.get()));
  }
  return ERR_SUCCESS;
}

uint32_t AddScripts(const _XZUBSCRIPTDATA* scripts, EAttr attr, CModList* mods) {
  for (const _XZUBSCRIPTDATA* s = scripts; s; s = s->pNext) {
    // The extra byte is for the terminator. A reported length of 0 gives a size of 1 and is
    // refused. Example: a length of 10 gives an 11-byte buffer, which is trimmed afterwards to the
    // length strlen finds.
    unsigned long size = ZUBENG_GetScriptXmlLength(s) + 1;
    if (size == 1) return ERR_INVALID_PARAMETER;
    std::string value(size, '\0');
    uint32_t rc = ZUBENG_FormatScriptXml(&value[0], size, s);
    if (rc != ERR_SUCCESS) return rc;
    // Drops the trailing NULs left in the buffer, so the value holds only the formatted text.
    // Unlike the other documents, it is not wrapped in CDATA.
    value.resize(strlen(value.c_str()));
    mods->Add(attr, value);
  }
  return ERR_SUCCESS;
}

}  // namespace

// Appends in a fixed order: transforms, rules, monitors, then the settings. The node map is added
// without a CDATA wrapper.
uint32_t AddClusterValues(const _XZUBCLUSTER& cluster, CModList* mods) {
  uint32_t rc = AddXforms(cluster.pXforms, mods);
  if (rc == ERR_SUCCESS) rc = AddDocuments<_XZUBRULE>(cluster.pRules, ZUBLIB_RuleToXML, ATTR_AFFRULES, mods);
  if (rc == ERR_SUCCESS)
    rc = AddDocuments<_XZUBMONITOR>(cluster.pMonitors, ZUBLIB_MonitorToXML, ATTR_AFFMONITORS, mods);
  if (rc != ERR_SUCCESS) return rc;
  // A directory value is never empty: an empty text is none.
  if (cluster.pszSettings && *cluster.pszSettings) mods->Add(ATTR_SETTINGS, ZubEng::WrapCdata(cluster.pszSettings));
  if (cluster.pszAffSettings && *cluster.pszAffSettings)
    mods->Add(ATTR_AFFSETTINGS, ZubEng::WrapCdata(cluster.pszAffSettings));
  if (cluster.pszNodeMap && *cluster.pszNodeMap) mods->Add(ATTR_NODEMAP, cluster.pszNodeMap);
  return ERR_SUCCESS;
}

// Appends peers first, then transforms, load scripts and unload scripts. The resource settings
// come last, added as plain text.
uint32_t AddResourceValues(const _XZUBRESOURCE& resource, CModList* mods) {
  for (const _XZUBRESOURCEPEER* p = resource.pPeers; p; p = p->pNext) {
    std::string document;
    uint32_t rc = ZUBENG_FormatResourcePeerXml(p, &document);
    if (rc != ERR_SUCCESS) return rc;
    mods->Add(ATTR_PEERS, ZubEng::WrapCdata(document));
  }
  uint32_t rc = AddXforms(resource.pXforms, mods);
  if (rc == ERR_SUCCESS) rc = AddScripts(resource.pLoadScripts, ATTR_LOADSCRIPTS, mods);
  if (rc == ERR_SUCCESS) rc = AddScripts(resource.pUnloadScripts, ATTR_UNLOADSCRIPTS, mods);
  if (rc != ERR_SUCCESS) return rc;
  if (resource.pszSettings && *resource.pszSettings) mods->Add(ATTR_SETTINGS, resource.pszSettings);
  return ERR_SUCCESS;
}

}  // namespace ZubStatus
