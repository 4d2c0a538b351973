// Documents: the engine's XML documents, as the directory stores them and requests carry them.
// The resource script document.
#include <stdlib.h>
#include <string.h>

#include <new>
#include <string>

#include "documents/common.h"
#include "documents/scriptcred.h"
#include "zub/zuberror.h"
#include "zub/zubproc.h"
#include "zub/zubrecordops.h"
#include "zub/zubtrace.h"
#include "zubeng/guid.h"
#include "zubeng/xmldocs.h"

namespace {

// The fixed part of the document: every tag, the CDATA wrapper, the key and
// the widest numbers, with room to spare.
const unsigned long kScriptXmlFixed = 337;
// Covers the tags one parameter adds in BuildScriptXml, 43 bytes, with room to spare.
const unsigned long kScriptXmlPerParameter = 47;
const char kProtectedAttribute[] = " protected=\"true\"";

// Adds the escaped length of text to *total; a null text adds 0, and text XML cannot carry returns
// false so the total length becomes 0.
bool Escaped(const char* text, unsigned long* total) {
  size_t length = 0;
  if (!ZubEng::XmlTextLength(text, &length)) return false;
  *total += length;
  return true;
}

bool HasText(const char* text) { return text && *text; }

// The document without its wrapper; false for a text XML cannot carry.
uint32_t BuildScriptXml(const _XZUBSCRIPTDATA* s, std::string* out) {
  std::string& d = *out;
  bool ok = true;
  auto element = [&](const char* name, const char* text) {
    d += std::string("<") + name + ">";
    ok = ok && ZubEng::AppendXmlText(&d, text);
    d += std::string("</") + name + ">";
  };
  char key[ZUBLIB_GUID_STRING_SIZE];
  // The key is formatted first, so a key that cannot become a string fails before anything is
  // written.
  if (ZUBLIB_GuidToString(key, sizeof key, &s->xKey) != 0) return ERR_INVALID_PARAMETER;
  d = "<pexa>";
  element("name", s->pszName);
  element("description", s->pszDescription);
  d += std::string("<key>") + key + "</key>";
  element("cimom", s->pszHost);
  // Only 1 is written as https; any other dwScheme is written as http and reads back as 0.
  d += std::string("<scheme>") + (s->dwScheme == 1 ? "https" : "http") + "</scheme>";
  element("namespace", s->pszNamespace);
  // Flags are written signed so that strtol reads them back: 0xFFFFFFFF is written as -1 and
  // becomes 0xFFFFFFFF again after ReadScript's cast.
  d += "<port>" + std::to_string(s->wPort) + "</port><order>" + std::to_string(s->wOrder) +
       "</order><flags>" + std::to_string(static_cast<int32_t>(s->dwFlags)) + "</flags>";
  element("principle", s->pszPrincipal);
  // Credentials are never written in clear: non-empty ones become a protected hex blob marked
  // protected="true", empty or null ones an empty element.
  if (HasText(s->pszCredentials)) {
    std::string hex;
    uint32_t err = ZubEng::ProtectScriptSecret(s->pszCredentials, &hex);
    if (err) return err;
    d += std::string("<credentials") + kProtectedAttribute + ">" + hex + "</credentials>";
  } else {
    d += "<credentials></credentials>";
  }
  element("script", s->pszScript);
  // Parameters are written in list order; ReadScript prepends each one, so a round trip reverses
  // them.
  if (s->pParams) {
    d += "<params>";
    for (const _XZUBNVPAIR* p = s->pParams; p; p = p->pNext) {
      d += "<param>";
      element("name", p->pszName);
      element("value", p->pszValue);
      d += "</param>";
    }
    d += "</params>";
  }
  d += "</pexa>";
  // ok is sticky, so any text XML cannot carry fails the whole document even though its tags were
  // still appended.
  return ok ? ERR_SUCCESS : ERR_INVALID_PARAMETER;
}

// The text of the first element of that name inside `parent`, or null.
const std::string* TextInside(const ZubEng::XXmlNode* parent, const char* name) {
  // Inside searches at any depth, so the first match in document order wins; the writer puts the
  // root's own name ahead of any parameter names.
  const ZubEng::XXmlNode* child = parent->Inside(name);
  return child ? &child->text : nullptr;
}

uint32_t ReadScript(const void* text, unsigned long length, _XZUBSCRIPTDATA* s) {
  auto doc = ZubEng::FindElementDocument(text, length, "pexa");
  const ZubEng::XXmlNode* root = doc.get();
  if (!root) return ERR_INVALID_XML;
  // Flags default to 0, so without a flags element bit 0x01 is clear and the connection elements
  // below are optional.
  s->dwFlags = 0;
  uint32_t err;

  const std::string* value = TextInside(root, "name");
  if (!value) return ERR_INVALID_XML;
  if ((err = ZubEng::SetHeapText(&s->pszName, *value))) return err;
  if ((value = TextInside(root, "description")) && (err = ZubEng::SetHeapText(&s->pszDescription, *value)))
    return err;
  if ((value = TextInside(root, "key")))
    err = ZUBENG_StringToGuid(&s->xKey, value->c_str(), value->size());
  else
    err = ZUBENG_CreateGuid(&s->xKey);
  if (err) return err;
  if (!(value = TextInside(root, "order"))) return ERR_INVALID_XML;
  // Truncated to 16 bits; a missing order is an error, but non-numeric text gives 0.
  s->wOrder = static_cast<uint16_t>(strtol(value->c_str(), nullptr, 10));
  if ((value = TextInside(root, "flags"))) s->dwFlags = static_cast<uint32_t>(strtol(value->c_str(), nullptr, 10));
  // Bit 0x01 makes the scheme and every element in the table below required.
  const bool cim = s->dwFlags & 0x01;

  if ((value = TextInside(root, "scheme"))) {
    if (*value == "https")
      s->dwScheme = 1;
    else if (*value == "http")
      s->dwScheme = 0;
    else
      return ERR_INVALID_XML;
  } else if (cim) {
    return ERR_INVALID_XML;
  }
  struct {
    const char* element;
    char** field;
  } texts[] = {{"cimom", &s->pszHost}, {"port", nullptr}, {"namespace", &s->pszNamespace},
               {"principle", &s->pszPrincipal}, {"credentials", &s->pszCredentials}};
  for (const auto& t : texts) {
    const ZubEng::XXmlNode* node = root->Inside(t.element);
    if (!node) {
      if (cim) return ERR_INVALID_XML;
      continue;
    }
    if (!t.field) {
      // The port entry has no text field; its text goes to wPort, where 70000 becomes 4464 after
      // the 16-bit cast.
      s->wPort = static_cast<uint16_t>(strtol(node->text.c_str(), nullptr, 10));
    } else if (t.field == &s->pszCredentials && node->Attribute("protected") &&
               *node->Attribute("protected") == "true" && !node->text.empty()) {
      // Only credentials marked protected="true" and non-empty are unprotected; unmarked ones are
      // stored as they stand.
      std::string clear;
      if ((err = ZubEng::UnprotectScriptSecret(node->text, &clear))) return err;
      err = ZubEng::SetHeapText(t.field, clear);
      // The clear copy is wiped before it is freed, whether or not storing it worked.
      explicit_bzero(&clear[0], clear.size());
      if (err) return err;
    } else if ((err = ZubEng::SetHeapText(t.field, node->text))) {
      return err;
    }
  }
  if (!(value = TextInside(root, "script"))) return ERR_INVALID_XML;
  if ((err = ZubEng::SetHeapText(&s->pszScript, *value))) return err;

  const ZubEng::XXmlNode* params = root->Inside("params");
  if (!params) return ERR_SUCCESS;
  for (const ZubEng::XXmlNode* param : params->AllInside("param")) {
    // Each pair joins s->pParams before its name and value are checked, so a failing pair stays on
    // the record's list with whatever was set.
    _XZUBNVPAIR* pair = ZUBLIB_AllocNVPair();
    if (!pair) return ERR_NO_MEMORY;
    pair->pNext = s->pParams;
    s->pParams = pair;
    const std::string* name = TextInside(param, "name");
    const std::string* val = TextInside(param, "value");
    if (!name || !val) return ERR_INVALID_XML;
    if ((err = ZubEng::SetHeapText(&pair->pszName, *name)) || (err = ZubEng::SetHeapText(&pair->pszValue, *val)))
      return err;
  }
  return ERR_SUCCESS;
}

}  // namespace

extern "C" unsigned long ZUBENG_GetScriptXmlLength(const _XZUBSCRIPTDATA* s) {
  if (!s) return 0;
  try {
    // An upper bound, not the exact length: the fixed part plus each escaped text, so
    // FormatScriptXml can refuse a small buffer before building anything.
    unsigned long total = kScriptXmlFixed;
    for (const char* text : {s->pszName, s->pszDescription, s->pszHost, s->pszNamespace, s->pszPrincipal,
                             s->pszScript})
      if (!Escaped(text, &total)) return 0;
    // Credentials are written as their protected blob.
    if (HasText(s->pszCredentials)) {
      // Credentials count as their protected blob plus the attribute, not their clear length; a
      // blob length of 0 means no length can be given.
      size_t blob = ZubEng::ProtectedScriptSecretLength(strlen(s->pszCredentials));
      if (!blob) return 0;
      total += sizeof kProtectedAttribute - 1 + blob;
    }
    for (const _XZUBNVPAIR* p = s->pParams; p; p = p->pNext) {
      total += kScriptXmlPerParameter;
      if (!Escaped(p->pszName, &total) || !Escaped(p->pszValue, &total)) return 0;
    }
    return total;
  } catch (std::bad_alloc&) {
    return 0;
  }
}

extern "C" uint32_t ZUBENG_FormatScriptXml(char* buffer, unsigned long size, const _XZUBSCRIPTDATA* script) {
  if (!buffer || !script) return ERR_INVALID_PARAMETER;
  unsigned long needed = ZUBENG_GetScriptXmlLength(script);
  if (!needed) return ERR_INVALID_PARAMETER;
  // needed must be below size to leave room for the NUL; the wrapped value is checked again below.
  if (needed >= size) return ERR_BUFFER_TOO_SMALL;
  try {
    std::string document;
    uint32_t err = BuildScriptXml(script, &document);
    if (err) return err;
    std::string value = ZUBENG_CdataWrap(document);
    if (value.size() >= size) return ERR_BUFFER_TOO_SMALL;
    // Copies the terminating NUL too; the buffer is untouched on every failure.
    memcpy(buffer, value.c_str(), value.size() + 1);
    return ERR_SUCCESS;
  } catch (std::bad_alloc&) {
    return ERR_NO_MEMORY;
  }
}

extern "C" uint32_t ZUBENG_ParseScriptDataXml(const void* text, unsigned long length, _XZUBSCRIPTDATA* script) {
  if (!text || !script) return ERR_INVALID_PARAMETER;
  uint32_t eErr;
  try {
    // bad_alloc from the reader becomes ERR_NO_MEMORY; fields set before it stay set.
    eErr = ReadScript(text, length, script);
  } catch (std::bad_alloc&) {
    eErr = ERR_NO_MEMORY;
  }
  ZUB_CHECK("XmlTools(1743.r862):", ERR_SUCCESS == eErr);
  return eErr;
}
