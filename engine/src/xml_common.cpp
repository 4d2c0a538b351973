/*
 * Shared helpers for building and reading XML: they escape text into an output string, measure
 * escaped length, strip CDATA wrappers, and copy text into fixed-size or heap record fields.
 * RunSaxReader first unwraps the document and then hands it to a CXmlHandlerBase. That handler
 * records the current token and forwards start, text and end events to its On* hooks until an
 * error is stored. ReadElementDocument also unwraps first, then builds an XXmlNode tree with a
 * private builder that stops the parse by throwing once the first element closes. A value stored
 * as one or more CDATA sections therefore parses as the markup inside them.
 */
#include "xml_common.h"

#include <string.h>

#include <new>

#include "cimxml/xmltree.h"
#include "zub/zuberror.h"
#include "zub/zublog.h"
#include "zub/zubrecordops.h"

namespace ZubEng {

// The escaper's InvalidArgumentException becomes false so that callers can test a plain result.
// Any other exception passes through to the caller.
bool AppendXmlText(std::string* out, const std::string& text) {
  try {
    CimXml::Xml::AppendEscaped(*out, text);
    return true;
  } catch (CimXml::InvalidArgumentException&) {
    return false;
  }
}

bool AppendXmlText(std::string* out, const char* text) {
  // A null pointer counts as empty text and succeeds without touching out.
  return !text || AppendXmlText(out, std::string(text));
}

// Reads a fixed-size char field that may lack a terminator. Because strnlen stops at size, a full
// 8-byte field with no NUL yields all 8 characters.
std::string FieldText(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

// Measures by escaping into a scratch string, so the length is exactly what AppendXmlText would
// add for the same text. On failure length is left untouched.
bool XmlTextLength(const char* text, size_t* length) {
  std::string escaped;
  if (!AppendXmlText(&escaped, text)) return false;
  *length = escaped.size();
  return true;
}

// Unwraps only text made entirely of CDATA sections separated by blanks, so "  <![CDATA[a]]>
// <![CDATA[b]]>\n" gives "ab". Any other input comes back unchanged: text with no section, a
// section without "]]>", or trailing non-blank text.
std::string UnwrapCdata(const char* text, size_t length) {
  static const char kOpen[] = "<![CDATA[";
  static const size_t kOpenLength = sizeof kOpen - 1;
  std::string inner;
  size_t pos = 0;
  // The text[pos] test stops at a NUL, which strchr would otherwise match as the end of its
  // character set.
  auto skipBlanks = [&] {
    while (pos < length && strchr(" \t\r\n", text[pos]) && text[pos]) ++pos;
  };
  skipBlanks();
  bool any = false;
  while (pos < length) {
    // Leaves the loop when the rest does not start with the opening marker. pos then stays short
    // of length, and the whole input is returned.
    if (length - pos < kOpenLength || memcmp(text + pos, kOpen, kOpenLength) != 0) break;
    const char* start = text + pos + kOpenLength;
    const char* end = nullptr;
    // The first "]]>" after the marker closes the section, since CDATA content cannot contain that
    // sequence.
    for (const char* p = start; p + 3 <= text + length; ++p)
      if (p[0] == ']' && p[1] == ']' && p[2] == '>') {
        end = p;
        break;
      }
    if (!end) break;
    inner.append(start, static_cast<size_t>(end - start));
    pos = static_cast<size_t>(end - text) + 3;
    any = true;
    skipBlanks();
  }
  if (!any || pos < length) return std::string(text, length);
  return inner;
}

// The copy is allocated before the old value is freed, so on ERR_NO_MEMORY the field keeps its
// previous string. The old value is released with ZUBLIB_Free.
uint32_t SetHeapText(char** field, const std::string& text) {
  char* copy = static_cast<char*>(ZUBLIB_Alloc(text.size() + 1));
  if (!copy) return ERR_NO_MEMORY;
  memcpy(copy, text.c_str(), text.size() + 1);
  // The field may be a 4-aligned pointer of a packed record.
  char* old;
  memcpy(&old, field, sizeof old);
  ZUBLIB_Free(old);
  memcpy(field, &copy, sizeof copy);
  return ERR_SUCCESS;
}

bool SetName(char* field, size_t size, const std::string& text) {
  // Refuses rather than cuts. Text must fit with its terminator, so it may have at most size-1
  // characters, and it may hold no embedded NUL, which would end the stored name early.
  if (text.size() >= size || text.find('\0') != std::string::npos) return false;
  memcpy(field, text.c_str(), text.size() + 1);
  return true;
}

void SetNameCut(char* field, size_t size, const std::string& text) {
  // Cuts at size-1 characters or at the first embedded NUL, whichever comes first. With size 8,
  // "ABCDEFGHIJ" is stored as "ABCDEFG".
  size_t n = strnlen(text.c_str(), size - 1);
  memcpy(field, text.c_str(), n);
  field[n] = '\0';
}

// Returns true for the empty string as well.
bool IsWhiteSpace(const std::string& text) {
  return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

// ---- SAX handler base ----

void CXmlHandlerBase::startElement(const CimXml::XMLToken& element) {
  // Once an error is stored every later event is ignored, so hooks never see a document past its
  // first fault.
  if (m_dwError) return;
  m_eTokenType = TOKEN_START;
  m_strTokenName = element.name;
  m_nAttributeCount = element.attributes.size();
  // Only the first kSavedAttributes attributes are kept, and the remaining slots are cleared so
  // that none from an earlier element lingers. m_nAttributeCount still holds the true total.
  for (size_t i = 0; i < kSavedAttributes; ++i)
    m_axAttributes[i] = i < m_nAttributeCount ? element.attributes[i] : std::pair<std::string, std::string>();
  OnStart();
}

void CXmlHandlerBase::endElement(const CimXml::XMLToken& element) {
  if (m_dwError) return;
  m_eTokenType = TOKEN_END;
  OnEnd(element.name);
}

void CXmlHandlerBase::characters(const CimXml::String& chars) {
  // Text is passed on only while the latest token is a start tag, so text that follows an end tag
  // is dropped.
  if (m_dwError || m_eTokenType != TOKEN_START) return;
  OnText(chars);
}

void CXmlHandlerBase::fatalError(const CimXml::XMLParseException&) {
  if (m_dwError) return;
  ZUBLIB_Log(LOG_ERR, "%s", m_pszParseErrorLine);
  m_dwError = ERR_INVALID_XML;
}

uint32_t RunSaxReader(const char* text, size_t length, CXmlHandlerBase* handler) {
  try {
    std::string document = UnwrapCdata(text, length);
    CimXml::XMLParserSAX::parse(document.data(), document.size(), *handler, handler);
  } catch (CimXml::Exception&) {
    // A malformed document: the handler has logged it and holds 1001.
    if (!handler->Error()) return ERR_INVALID_XML;
  } catch (std::bad_alloc&) {
    return ERR_NO_MEMORY;
  }
  // On success this is whatever error the handler set itself, or 0 if it set none.
  return handler->Error();
}

// ---- Element documents ----

const std::string* XXmlNode::Attribute(const char* attribute) const {
  for (const auto& a : attributes)
    if (a.first == attribute) return &a.second;
  return nullptr;
}

const XXmlNode* XXmlNode::Child(const char* child) const {
  for (const auto& c : children)
    if (c->name == child) return c.get();
  return nullptr;
}

const XXmlNode* XXmlNode::Find(const char* element) const {
  // Searches depth-first in preorder: the node itself, then each child's subtree in turn, so the
  // first match in document order wins.
  if (name == element) return this;
  for (const auto& c : children)
    if (const XXmlNode* found = c->Find(element)) return found;
  return nullptr;
}

namespace {

// Thrown by the tree builder when the first element is complete: the rest
// of the text is not the document's.
struct XDocumentComplete {};

class CTreeBuilder : public CimXml::SAXDocumentHandler {
 public:
  std::unique_ptr<XXmlNode> root;

  void startElement(const CimXml::XMLToken& element) override {
    auto node = std::make_unique<XXmlNode>();
    node->name = element.name;
    node->attributes = element.attributes;
    XXmlNode* raw = node.get();
    // m_vOpen holds raw pointers to the open elements. The nodes themselves are owned by root or
    // by their parents' children vectors, and moving the unique_ptr does not move the node.
    if (m_vOpen.empty())
      root = std::move(node);
    else
      m_vOpen.back()->children.push_back(std::move(node));
    m_vOpen.push_back(raw);
  }
  void endElement(const CimXml::XMLToken&) override {
    m_vOpen.pop_back();
    // Closing the outermost element throws, so nothing after the first element is parsed.
    if (m_vOpen.empty()) throw XDocumentComplete();
  }
  void characters(const CimXml::String& chars) override {
    // Text may arrive in several calls and is appended to the innermost open element; text outside
    // any element is ignored.
    if (!m_vOpen.empty()) m_vOpen.back()->text += chars;
  }

 private:
  std::vector<XXmlNode*> m_vOpen;
};

}  // namespace

std::unique_ptr<XXmlNode> ReadElementDocument(const void* text, size_t length) {
  if (!text) return nullptr;
  std::string document = UnwrapCdata(static_cast<const char*>(text), length);
  CTreeBuilder builder;
  try {
    CimXml::XMLParserSAX::parse(document.data(), document.size(), builder);
  } catch (XDocumentComplete&) {
    // This is the only success path. A parse that returns normally never closed a first element.
    return std::move(builder.root);
  } catch (CimXml::Exception&) {
    return nullptr;
  }
  return nullptr;  // no element at all
}

}  // namespace ZubEng
