/*
 * Builds the DSML v2 batchRequest XML text for a read, a one-level search, a modify and an
 * effective-privileges extended request. Each builder assembles the document in a local string and
 * swaps it into *doc only at the end, so *doc is left as it was whenever a builder returns false.
 * DNs and names go through dsmlxml's attribute-value escaping and values through its content
 * escaping. A character that XML cannot hold makes the builder fail.
 */
#include "dsmlrequest.h"

#include "dsml/dsmlconnection.h"
#include "dsmlcodec.h"
#include "dsmlxml.h"

namespace dsml {
namespace {

const char kBatchOpen[] = "<batchRequest xmlns=\"urn:oasis:names:tc:DSML:2:0:core\">";
const char kBatchClose[] = "</batchRequest>";
const char kObjectClass[] = "objectClass";  // the first name of the attribute table

bool Attr(std::string* out, const CDsmlString& s) { return AppendAttrValue(out, s.GetString(), s.GetLength()); }
bool Content(std::string* out, const CDsmlString& s) { return AppendContent(out, s.GetString(), s.GetLength()); }

const char* OperationName(CDsmlModification::OPERATOR op) {
  switch (op) {
    case CDsmlModification::OP_ADD: return "add";
    case CDsmlModification::OP_DELETE: return "delete";
    case CDsmlModification::OP_REPLACE: return "replace";
    default: return nullptr;
  }
}

}  // namespace

// A base-object search reads the one entry named by dn. The size check comes after escaping, which
// can lengthen the DN: each '&' becomes five bytes.
bool BuildReadRequest(const CDsmlString& dn, std::string* doc) {
  std::string d = kBatchOpen;
  d += "<searchRequest dn=\"";
  if (!Attr(&d, dn)) return false;
  d += "\" scope=\"baseObject\" derefAliases=\"derefAlways\"/>";
  d += kBatchClose;
  if (d.size() > kMaxSearchDocument) return false;
  doc->swap(d);
  return true;
}

// The filter matches objectClass equal to the given value among the direct children of base.
bool BuildSearchRequest(const CDsmlString& base, const CDsmlString& objectClass, std::string* doc) {
  std::string d = kBatchOpen;
  d += "<searchRequest dn=\"";
  if (!Attr(&d, base)) return false;
  d += "\" scope=\"singleLevel\" derefAliases=\"derefAlways\"><filter><equalityMatch name=\"";
  d += kObjectClass;
  d += "\"><value>";
  if (!Content(&d, objectClass)) return false;
  d += "</value></equalityMatch></filter></searchRequest>";
  d += kBatchClose;
  if (d.size() > kMaxSearchDocument) return false;
  doc->swap(d);
  return true;
}

bool BuildModifyRequest(const CDsmlString& dn, const CDsmlModification* mods, unsigned long count,
                        std::string* doc) {
  std::string d = kBatchOpen;
  d += "<modifyRequest dn=\"";
  if (!Attr(&d, dn)) return false;
  d += "\">";
  for (unsigned long i = 0; i < count; ++i) {
    // An operator other than add, delete or replace fails the whole document rather than skipping
    // that modification.
    const char* op = OperationName(mods[i].GetOp());
    if (!op) return false;
    CDsmlAttribute attribute = mods[i].GetAttribute();
    d += "<modification name=\"";
    if (!Attr(&d, attribute.GetName())) return false;
    d += "\" operation=\"";
    d += op;
    d += "\">";
    for (const CDsmlString& value : attribute.GetStringValueArray()) {
      if (value.GetLength() == 0) continue;  // an empty value is not sent
      d += "<value>";
      if (!Content(&d, value)) return false;
      d += "</value>";
    }
    d += "</modification>";
  }
  d += "</modifyRequest>";
  d += kBatchClose;
  // Unlike the read and search documents, this document has no size limit checked.
  doc->swap(d);
  return true;
}

bool BuildEffectivePrivilegesRequest(const CDsmlString& entry, const CDsmlString& trustee,
                                     const CDsmlString& attribute, std::string* doc) {
  std::string ber;
  // The three strings are BER-encoded in the order entry, trustee, attribute, then carried as
  // base64 text. The extra xsd and xsi namespace declarations give the xsi:type on requestValue
  // its meaning.
  if (!BerEncodeOctetStrings(std::string(entry.GetString(), entry.GetLength()),
                             std::string(trustee.GetString(), trustee.GetLength()),
                             std::string(attribute.GetString(), attribute.GetLength()), &ber))
    return false;
  std::string d =
      "<batchRequest xmlns=\"urn:oasis:names:tc:DSML:2:0:core\""
      " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
      " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
      "<extendedRequest><requestName>" DSML_EFFECTIVE_PRIVILEGES_OID "</requestName>"
      "<requestValue xsi:type=\"xsd:base64Binary\">";
  d += Base64Encode(ber);
  d += "</requestValue></extendedRequest>";
  d += kBatchClose;
  doc->swap(d);
  return true;
}

}  // namespace dsml
