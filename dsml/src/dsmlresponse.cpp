/*
 * Reads DSML v2 batch responses. Each function parses the whole text into an XmlNode tree, finds
 * its response element by local name anywhere in the tree, and judges success with
 * ResultIsSuccess. Search entries become CDsmlEntry objects through BuildEntry, which decodes
 * base64-typed values and merges attributes of the same name.
 */
#include "dsmlresponse.h"

#include <string.h>

#include "dsmlcodec.h"
#include "dsmlxml.h"

namespace dsml {
namespace {

// A missing element, resultCode child or code attribute counts as failure, and so does a null
// response.
bool ResultIsSuccess(const XmlNode* response) {
  const XmlNode* code = response ? response->Child("resultCode") : nullptr;
  const char* value = code ? code->Attr("code") : nullptr;
  return value && strcmp(value, "0") == 0;
}

// The parser strips prefixes from attribute names, so xsi:type is stored as "type". Its value,
// such as "xsd:base64Binary", is matched on its last 12 characters.
bool IsBase64(const XmlNode& node) {
  const char* type = node.Attr("type");
  size_t n = type ? strlen(type) : 0;
  return n >= 12 && strcmp(type + n - 12, "base64Binary") == 0;
}

// The entry of one searchResultEntry: its attr children with a name, each
// with the non-empty contents of its value children, merged by name.
bool BuildEntry(const XmlNode& node, CDsmlEntry* entry) {
  CDsmlAttributeSet set;
  for (const auto& attr : node.children) {
    const char* name = attr->name == "attr" ? attr->Attr("name") : nullptr;
    if (!name) continue;
    CDsmlAttribute attribute{CDsmlString(name)};
    for (const auto& value : attr->children) {
      if (value->name != "value" || value->text.empty()) continue;
      if (IsBase64(*value)) {
        std::string bytes;
        if (!Base64Decode(value->text, &bytes)) return false;
        if (!attribute.AddValue(CDsmlString(bytes.data(), bytes.size()))) return false;
      } else if (!attribute.AddValue(CDsmlString(value->text.data(), value->text.size()))) {
        return false;
      }
    }
    if (!set.Add(attribute)) return false;
  }
  // Callers pass only nodes that have a dn attribute, so dn is not null here. *entry is set only
  // after every attribute has been built.
  const char* dn = node.Attr("dn");
  *entry = CDsmlEntry(CDsmlString(dn, strlen(dn)), set);
  return true;
}

}  // namespace

bool ParseReadResponse(const std::string& response, CDsmlEntry* entry) {
  std::unique_ptr<XmlNode> root = ParseXml(response);
  const XmlNode* search = root ? root->Find("searchResponse") : nullptr;
  if (!search) return false;
  const XmlNode* found = search->Child("searchResultEntry");
  // An entry without a dn is ignored. A read that found nothing still succeeds when the result
  // code is 0, and *entry is left as it was.
  if (found && found->Attr("dn") && !BuildEntry(*found, entry)) return false;
  return ResultIsSuccess(search->Child("searchResultDone"));
}

bool ParseSearchResponse(const std::string& response, std::vector<CDsmlEntry>* entries) {
  std::unique_ptr<XmlNode> root = ParseXml(response);
  const XmlNode* search = root ? root->Find("searchResponse") : nullptr;
  if (!search) return false;
  for (const auto& child : search->children) {
    if (child->name != "searchResultEntry" || !child->Attr("dn")) continue;
    CDsmlEntry entry;
    // On a failure here, the entries already appended stay in *entries.
    if (!BuildEntry(*child, &entry)) return false;
    entries->push_back(entry);
  }
  return ResultIsSuccess(search->Child("searchResultDone"));
}

bool ParseModifyResponse(const std::string& response) {
  std::unique_ptr<XmlNode> root = ParseXml(response);
  return root && ResultIsSuccess(root->Find("modifyResponse"));
}

bool ParsePrivilegesResponse(const std::string& response, int* privileges) {
  std::unique_ptr<XmlNode> root = ParseXml(response);
  const XmlNode* extended = root ? root->Find("extendedResponse") : nullptr;
  // A null extended makes ResultIsSuccess false, so extended is non-null below.
  if (!ResultIsSuccess(extended)) return false;
  const XmlNode* value = extended->Child("response");
  std::string ber;
  return value && Base64Decode(value->text, &ber) && BerDecodeInteger(ber, privileges);
}

}  // namespace dsml
