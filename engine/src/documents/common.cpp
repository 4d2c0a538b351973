// Documents: the engine's XML documents, as the directory stores them and requests carry them.
// Escaping and CDATA, name and text fields, the SAX handler base and the element tree.
#include "documents/common.h"

#include <string.h>

#include <new>

#include "cimxml/xmltree.h"
#include "zub/zuberror.h"
#include "zub/zublog.h"
#include "zub/zubrecordops.h"

namespace ZubEng {

bool AppendXmlText(std::string* out, const std::string& text) {
  try {
    CimXml::Xml::AppendEscaped(*out, text);
    return true;
  } catch (CimXml::InvalidArgumentException&) {
    return false;
  }
}

// Null text counts as nothing to append and succeeds.
bool AppendXmlText(std::string* out, const char* text) {
  return !text || AppendXmlText(out, std::string(text));
}

// Stops at the first NUL or after size bytes, whichever comes first, so an unterminated fixed
// field is still read safely.
std::string FieldText(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

// Measures the escaped length by escaping into a scratch string. Null text gives 0.
bool XmlTextLength(const char* text, size_t* length) {
  std::string escaped;
  if (!AppendXmlText(&escaped, text)) return false;
  *length = escaped.size();
  return true;
}

std::string WrapCdata(const std::string& document) { return "<![CDATA[" + document + "]]>"; }

// Accepts one or more CDATA sections separated only by blanks and joins their contents.
// "<![CDATA[a]]> <![CDATA[b]]>" gives "ab". If there is no section, text follows a section, or a
// section is unterminated, the whole text comes back unchanged.
std::string UnwrapCdata(const char* text, size_t length) {
  static const char kOpen[] = "<![CDATA[";
  static const size_t kOpenLength = sizeof kOpen - 1;
  std::string inner;
  size_t pos = 0;
  auto skipBlanks = [&] {
    while (pos < length && strchr(" \t\r\n", text[pos]) && text[pos]) ++pos;
  };
  skipBlanks();
  bool any = false;
  while (pos < length) {
    if (length - pos < kOpenLength || memcmp(text + pos, kOpen, kOpenLength) != 0) break;
    const char* start = text + pos + kOpenLength;
    const char* end = nullptr;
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

// The old pointer is freed only after the new copy is allocated, so on ERR_NO_MEMORY the field
// still holds its previous text.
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
  if (text.size() >= size || text.find('\0') != std::string::npos) return false;
  memcpy(field, text.c_str(), text.size() + 1);
  return true;
}

// Truncates at size - 1 characters or at an embedded NUL, whichever comes first: size 4 and
// "abcdef" give "abc". size must be at least 1.
void SetNameCut(char* field, size_t size, const std::string& text) {
  size_t n = strnlen(text.c_str(), size - 1);
  memcpy(field, text.c_str(), n);
  field[n] = '\0';
}

bool IsWhiteSpace(const std::string& text) {
  return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

// ---- SAX handler base ----

void CXmlHandlerBase::startElement(const CimXml::XMLToken& element) {
  // Once an error is recorded, every later callback returns at once.
  if (m_dwError) return;
  m_eTokenType = TOKEN_START;
  m_strTokenName = element.name;
  m_nAttributeCount = element.attributes.size();
  // Only the first kSavedAttributes attributes are kept and the remaining slots are cleared, but
  // the count still reports the full number.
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
  // Text is passed on only while the last token was a start tag, so text after a closing tag is
  // dropped.
  if (m_dwError || m_eTokenType != TOKEN_START) return;
  OnText(chars);
}

void CXmlHandlerBase::fatalError(const CimXml::XMLParseException&) {
  if (m_dwError) return;
  ZUBLIB_Log(LOG_ERR, "%s", m_pszParseErrorLine);
  m_dwError = ERR_INVALID_XML;
}

// The handler's own error code decides the result. A parser exception maps to ERR_INVALID_XML only
// if the handler has not already recorded an error.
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
  return handler->Error();
}

// ---- Element documents ----

const std::string* XXmlNode::Attribute(const char* attribute) const {
  for (const auto& a : attributes)
    if (a.first == attribute) return &a.second;
  return nullptr;
}

// Searches depth first, returning the first match in document order.
const XXmlNode* XXmlNode::Inside(const char* element) const {
  for (const auto& c : children) {
    if (c->name == element) return c.get();
    if (const XXmlNode* found = c->Inside(element)) return found;
  }
  return nullptr;
}

std::vector<const XXmlNode*> XXmlNode::AllInside(const char* element) const {
  std::vector<const XXmlNode*> found;
  for (const auto& c : children) {
    // A matching element is not searched further, so same-named elements nested inside a match are
    // not listed.
    if (c->name == element) {
      found.push_back(c.get());
    } else {
      std::vector<const XXmlNode*> deeper = c->AllInside(element);
      found.insert(found.end(), deeper.begin(), deeper.end());
    }
  }
  return found;
}

namespace {

// Thrown by the element finder when its element is complete: the rest of
// the text is not the document's.
struct XDocumentComplete {};

// Builds the tree of the first element of one name and nothing else.
class CElementFinder : public CimXml::SAXDocumentHandler {
 public:
  explicit CElementFinder(const char* name) : m_pszName(name) {}
  std::unique_ptr<XXmlNode> root;

  void startElement(const CimXml::XMLToken& element) override {
    // Everything before the first element of the wanted name is ignored.
    if (m_vOpen.empty() && element.name != m_pszName) return;
    auto node = std::make_unique<XXmlNode>();
    node->name = element.name;
    node->attributes = element.attributes;
    XXmlNode* raw = node.get();
    if (m_vOpen.empty())
      root = std::move(node);
    else
      m_vOpen.back()->children.push_back(std::move(node));
    m_vOpen.push_back(raw);
  }
  void endElement(const CimXml::XMLToken&) override {
    if (m_vOpen.empty()) return;
    m_vOpen.pop_back();
    // Closing the root stops the parse early; FindElementDocument catches this and returns the
    // tree.
    if (m_vOpen.empty()) throw XDocumentComplete();
  }
  void characters(const CimXml::String& chars) override {
    if (!m_vOpen.empty()) m_vOpen.back()->text += chars;
  }

 private:
  const char* m_pszName;
  std::vector<XXmlNode*> m_vOpen;
};

// Where the text after an XML declaration at its start begins (0 without
// one): the declaration may only open a document, and the text is read as
// the content of an element of our own.
size_t AfterXmlDeclaration(const std::string& text) {
  static const char kBlanks[] = " \t\r\n";
  size_t start = text.find_first_not_of(kBlanks);
  // Requires a blank after "<?xml", so a processing instruction such as "<?xml-stylesheet" is not
  // taken for the declaration.
  if (start == std::string::npos || text.compare(start, 5, "<?xml") != 0 || text.size() < start + 6 ||
      std::string(kBlanks).find(text[start + 5]) == std::string::npos)
    return 0;
  size_t close = text.find("?>", start + 5);
  return close == std::string::npos ? 0 : close + 2;
}

}  // namespace

std::unique_ptr<XXmlNode> FindElementDocument(const void* text, size_t length, const char* name) {
  if (!text || !name) return nullptr;
  const std::string body = UnwrapCdata(static_cast<const char*>(text), length);
  // The wrapper element lets text with several top-level elements, or loose text, parse as one
  // document.
  std::string document = "<zub-document>";
  document.append(body, AfterXmlDeclaration(body), std::string::npos);
  document += "</zub-document>";
  CElementFinder finder(name);
  try {
    CimXml::XMLParserSAX::parse(document.data(), document.size(), finder);
  } catch (XDocumentComplete&) {
    return std::move(finder.root);
  } catch (CimXml::Exception&) {
    return nullptr;
  }
  // Reached when parsing ends without the wanted element having closed.
  return nullptr;  // no such element
}

}  // namespace ZubEng
