// Documents: the engine's XML documents, as the directory stores them and requests carry them.
// Transformation rule, peer and preferred-peer documents, and the escaping
// and CDATA helpers for directory values.
#include <string.h>

#include <new>
#include <stdexcept>
#include <string>

#include "documents/common.h"
#include "zub/zubcdata.h"
#include "zub/zuberror.h"
#include "zub/zubtrace.h"
#include "zubeng/guid.h"
#include "zubeng/xmldocs.h"

namespace {

// A document of one element with the named children, escaped.
class CElementWriter {
 public:
  // Writes into the caller's string and owns nothing; all escaping goes through AppendXmlText, and
  // one flag records whether any of it failed.
  explicit CElementWriter(std::string* out) : m_pOut(out) {}
  void Raw(const char* text) { *m_pOut += text; }
  // Once an escape has failed, the && skips every later escape, but tags are still appended;
  // Format then throws the whole text away, so the half-built document is never seen.
  void Text(const char* text) { m_bOk = m_bOk && ZubEng::AppendXmlText(m_pOut, text); }
  void Child(const char* name, const std::string& text) {
    *m_pOut += std::string("<") + name + ">";
    m_bOk = m_bOk && ZubEng::AppendXmlText(m_pOut, text);
    *m_pOut += std::string("</") + name + ">";
  }
  void Child(const char* name, const char* text) { Child(name, std::string(text ? text : "")); }
  bool Ok() const { return m_bOk; }

 private:
  std::string* m_pOut;
  // Starts true and only ever turns false.
  bool m_bOk = true;
};

template <class F>
uint32_t Format(std::string* document, F build) {
  if (!document) return ERR_INVALID_PARAMETER;
  try {
    // The document is built in a local string and swapped into *document only when every escape
    // succeeded, so on ERR_INVALID_PARAMETER or ERR_NO_MEMORY the caller's string keeps its old
    // content.
    std::string d;
    CElementWriter w(&d);
    build(w);
    if (!w.Ok()) return ERR_INVALID_PARAMETER;
    document->swap(d);
    return ERR_SUCCESS;
  } catch (std::bad_alloc&) {
    return ERR_NO_MEMORY;
  }
}

// The text of the first element of that name inside `parent`, or null.
const std::string* TextInside(const ZubEng::XXmlNode* parent, const char* name) {
  // A null parent (no such document, or not well-formed) gives null here, which is how ReadPeer
  // and ReadResourcePeer turn a failed parse into ERR_INVALID_XML without checking the root first.
  const ZubEng::XXmlNode* child = parent ? parent->Inside(name) : nullptr;
  return child ? &child->text : nullptr;
}

// A checked preference: decimal digits, surrounding white space allowed,
// at most 2147483647.
bool ParsePreference(const std::string& text, uint32_t* value) {
  size_t first = text.find_first_not_of(" \t\r\n"), last = text.find_last_not_of(" \t\r\n");
  if (first == std::string::npos) return false;
  uint64_t n = 0;
  // Every character between the outer blanks must be a digit, so " 42 " gives 42 while "4 2", "+1"
  // and "-1" are refused.
  for (size_t i = first; i <= last; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    n = n * 10 + static_cast<uint64_t>(text[i] - '0');
    // Checked after each digit, so n never passes 2147483647 * 10 + 9 and cannot wrap;
    // "2147483648" is refused at its last digit.
    if (n > 0x7FFFFFFF) return false;
  }
  *value = static_cast<uint32_t>(n);
  return true;
}

uint32_t ReadXform(const void* text, unsigned long length, _XZUBXFORM* xform) {
  auto root = ZubEng::FindElementDocument(text, length, "xform");
  // Inside searches at any depth, so the first search element anywhere in the rule is taken;
  // without one, no field is set.
  const ZubEng::XXmlNode* search = root ? root->Inside("search") : nullptr;
  if (!search) return ERR_INVALID_XML;
  uint32_t eErr = ZubEng::SetHeapText(&xform->pszSearch, search->text);
  const std::string* regex = search->Attribute("regex");
  // Only the exact text true turns the regex flag on; "TRUE", "1" or a missing attribute give 0.
  xform->dwRegex = regex && *regex == "true" ? 1 : 0;
  // A missing replacement is the result, but the rest is still read.
  const std::string* replace = TextInside(root.get(), "replace");
  uint32_t err = replace ? ZubEng::SetHeapText(&xform->pszReplace, *replace) : ERR_INVALID_XML;
  // eErr keeps the first failure, so a missing replacement yields ERR_INVALID_XML even when a
  // later field also fails.
  if (!eErr) eErr = err;
  const std::string* description = TextInside(root.get(), "description");
  // A missing description is stored as an empty heap string rather than left as it was.
  err = ZubEng::SetHeapText(&xform->pszDescription, description ? *description : "");
  if (!eErr) eErr = err;
  const std::string* key = TextInside(root.get(), "key");
  // Without a key a fresh GUID is made, so the same keyless document read twice gets two different
  // keys.
  err = key ? ZUBENG_StringToGuid(&xform->xKey, key->c_str(), key->size()) : ZUBENG_CreateGuid(&xform->xKey);
  if (!eErr) eErr = err;
  return eErr;
}

uint32_t ReadPeer(const void* text, unsigned long length, _XZUBPEER* peer) {
  auto root = ZubEng::FindElementDocument(text, length, "peer");
  const std::string* cluster = TextInside(root.get(), "cluster");
  const std::string* address = TextInside(root.get(), "address");
  if (!cluster || !address) return ERR_INVALID_XML;
  // A name or address that does not fit is refused, not cut into another one.
  if (!ZubEng::SetName(peer->szName, sizeof peer->szName, *cluster) ||
      !ZubEng::SetName(peer->szAddress, sizeof peer->szAddress, *address))
    return ERR_INVALID_PARAMETER;
  return ERR_SUCCESS;
}

uint32_t ReadResourcePeer(const void* text, unsigned long length, _XZUBRESOURCEPEER* peer) {
  // Set before anything can fail, so a missing or refused preference leaves 0xFFFFFFFF, which
  // ZUBENG_FormatResourcePeerXml writes as 0.
  peer->dwPreference = 0xFFFFFFFF;
  auto root = ZubEng::FindElementDocument(text, length, "peer");
  const std::string* cluster = TextInside(root.get(), "cluster");
  if (!cluster) return ERR_INVALID_XML;
  if (!ZubEng::SetName(peer->szName, sizeof peer->szName, *cluster)) return ERR_INVALID_PARAMETER;
  const std::string* preference = TextInside(root.get(), "preference");
  if (!preference) return ERR_SUCCESS;
  // A preference that is present but not a plain number up to 2147483647 fails the read, though
  // the name is already set.
  return ParsePreference(*preference, &peer->dwPreference) ? ERR_SUCCESS : ERR_INVALID_XML;
}

template <class R>
uint32_t Guarded(R read) {
  try {
    // bad_alloc can come from FindElementDocument or any string copy inside the reader.
    return read();
  } catch (std::bad_alloc&) {
    return ERR_NO_MEMORY;
  }
}

}  // namespace

extern "C" uint32_t ZUBLIB_ParseXformXml(const void* text, unsigned long length, _XZUBXFORM* xform) {
  if (!text || !xform) return ERR_INVALID_PARAMETER;
  uint32_t eErr = Guarded([&] { return ReadXform(text, length, xform); });
  ZUB_CHECK("XmlTools(1181.r862):", ERR_SUCCESS == eErr);
  return eErr;
}

extern "C" uint32_t ZUBLIB_ParsePeerXml(const void* text, unsigned long length, _XZUBPEER* peer) {
  if (!text || !peer) return ERR_INVALID_PARAMETER;
  uint32_t eErr = Guarded([&] { return ReadPeer(text, length, peer); });
  ZUB_CHECK("XmlTools(1236.r862):", ERR_SUCCESS == eErr);
  return eErr;
}

extern "C" uint32_t ZUBLIB_ParseResourcePeerXml(const void* text, unsigned long length,
                                                _XZUBRESOURCEPEER* peer) {
  if (!text || !peer) return ERR_INVALID_PARAMETER;
  uint32_t eErr = Guarded([&] { return ReadResourcePeer(text, length, peer); });
  ZUB_CHECK("XmlTools(1303.r862):", ERR_SUCCESS == eErr);
  return eErr;
}

uint32_t ZUBENG_FormatXformXml(const _XZUBXFORM* xform, std::string* document) {
  if (!xform) return ERR_INVALID_PARAMETER;
  return Format(document, [&](CElementWriter& w) {
    w.Raw(xform->dwRegex ? "<xform><search regex=\"true\">" : "<xform><search regex=\"false\">");
    w.Text(xform->pszSearch);
    w.Raw("</search>");
    w.Child("replace", xform->pszReplace);
    w.Child("description", xform->pszDescription);
    w.Raw("</xform>");
  });
}

uint32_t ZUBENG_FormatPeerXml(const _XZUBPEER* peer, std::string* document) {
  if (!peer) return ERR_INVALID_PARAMETER;
  return Format(document, [&](CElementWriter& w) {
    w.Raw("<peer>");
    w.Child("cluster", ZubEng::FieldText(peer->szName, sizeof peer->szName));
    w.Child("address", ZubEng::FieldText(peer->szAddress, sizeof peer->szAddress));
    w.Raw("</peer>");
  });
}

uint32_t ZUBENG_FormatResourcePeerXml(const _XZUBRESOURCEPEER* peer, std::string* document) {
  if (!peer) return ERR_INVALID_PARAMETER;
  return Format(document, [&](CElementWriter& w) {
    w.Raw("<peer>");
    w.Child("cluster", ZubEng::FieldText(peer->szName, sizeof peer->szName));
    // Values above 0x7FFFFFFF, such as the 0xFFFFFFFF a reader leaves for no preference, are
    // written as 0, so every written preference passes ParsePreference.
    uint32_t preference = peer->dwPreference > 0x7FFFFFFF ? 0 : peer->dwPreference;
    w.Raw(("<preference>" + std::to_string(preference) + "</preference></peer>").c_str());
  });
}

std::string ZUBENG_XmlEscape(const char* text) {
  std::string out;
  // Unlike the Format functions, text that XML cannot carry is reported by throwing
  // std::invalid_argument instead of returning a code.
  if (!ZubEng::AppendXmlText(&out, text)) throw std::invalid_argument("text that XML cannot carry");
  return out;
}

std::string ZUBENG_CdataWrap(const std::string& text) { return zub::CdataSection(text); }
