// Documents: the engine's XML documents, as the directory stores them and requests carry them.
// Shared pieces of the engine's XML documents: escaping and CDATA on the way
// out, the SAX handler base with its saved tag token, and a small element
// tree for the documents that are read by element name.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "cimxml/xmlsax.h"

namespace ZubEng {

// ---- Writing ----

// Appends text as element content, escaped; false when it holds a character
// that XML cannot carry (control characters, invalid UTF-8).
bool AppendXmlText(std::string* out, const char* text);
bool AppendXmlText(std::string* out, const std::string& text);
// The text of a fixed name field (up to its NUL, at most `size` bytes).
std::string FieldText(const char* field, size_t size);
// The length `text` takes once escaped (0 for null); false as above.
bool XmlTextLength(const char* text, size_t* length);
// A document as a directory value: "<![CDATA[" document "]]>". The directory
// access layer splits a "]]>" inside it, so the directory stores the document
// exactly (ZUBENG_CdataWrap splits it itself, for values written directly).
std::string WrapCdata(const std::string& document);

// The C entry points of a record's writer `build`: the document as a heap
// copy (strdup; null when it cannot be made) and its length (0 then).
template <class T>
char* DocumentCopy(const T* record, int escapeQuotes, bool (*build)(const T*, bool, std::string*)) {
  if (!record) return nullptr;
  try {
    std::string document;
    if (!build(record, escapeQuotes != 0, &document)) return nullptr;
    return strdup(document.c_str());
  } catch (std::bad_alloc&) {
    return nullptr;
  }
}
template <class T>
unsigned long DocumentLength(const T* record, int escapeQuotes, bool (*build)(const T*, bool, std::string*)) {
  if (!record) return 0;
  try {
    std::string document;
    return build(record, escapeQuotes != 0, &document) ? document.size() : 0;
  } catch (std::bad_alloc&) {
    return 0;
  }
}

// ---- Reading ----

// The document inside one CDATA wrapper, as the directory writer stores it
// ("<![CDATA[...]]>", also split into several sections around "]]>"); any
// other text is returned unchanged.
std::string UnwrapCdata(const char* text, size_t length);

// A heap copy (ZUBLIB_Alloc) in place of *field's old text: 0 or 1007. The
// field may be a pointer of a packed record that is only 4-aligned.
uint32_t SetHeapText(char** field, const std::string& text);
// Copies a name into a fixed field of `size` bytes; false when it does not fit.
bool SetName(char* field, size_t size, const std::string& text);
// The first `size` - 1 bytes of a name into a fixed field.
void SetNameCut(char* field, size_t size, const std::string& text);
// Only blanks, tabs and line ends.
bool IsWhiteSpace(const std::string& text);

// Base of the SAX readers: keeps the first error code and the last tag token
// (type, element name, the first ten attributes and their count). Text is
// handed on only while the last token is a start tag, and nothing is handed
// on once an error is set.
class CXmlHandlerBase : public CimXml::SAXDocumentHandler, public CimXml::SAXErrorHandler {
 public:
  enum ETokenType { TOKEN_NONE, TOKEN_START, TOKEN_END };
  static const size_t kSavedAttributes = 10;

  explicit CXmlHandlerBase(const char* parseErrorLine) : m_pszParseErrorLine(parseErrorLine) {}
  uint32_t Error() const { return m_dwError; }

  void startElement(const CimXml::XMLToken& element) final;
  void endElement(const CimXml::XMLToken& element) final;
  void characters(const CimXml::String& chars) final;
  // Logs the reader's parse-error line and sets 1001.
  void fatalError(const CimXml::XMLParseException& e) final;

 protected:
  virtual void OnStart() = 0;
  virtual void OnEnd(const std::string& name) = 0;
  virtual void OnText(const std::string& text) = 0;
  void SetError(uint32_t code) {
    if (!m_dwError) m_dwError = code;
  }
  // The saved token: its element name, attribute i (name, value) and count.
  const std::string& TokenName() const { return m_strTokenName; }
  size_t AttributeCount() const { return m_nAttributeCount; }
  const std::pair<std::string, std::string>& Attribute(size_t i) const { return m_axAttributes[i]; }

 private:
  const char* m_pszParseErrorLine;
  uint32_t m_dwError = 0;
  ETokenType m_eTokenType = TOKEN_NONE;
  std::string m_strTokenName;
  std::pair<std::string, std::string> m_axAttributes[kSavedAttributes];
  size_t m_nAttributeCount = 0;
};

// Runs the SAX parser over the document (a CDATA wrapper taken off): the
// handler's error code, 1001 for a malformed document (the handler logged
// it), 1007 when memory runs out.
uint32_t RunSaxReader(const char* text, size_t length, CXmlHandlerBase* handler);

// One element of a document read by element name: its attributes in order,
// its own text (character data and CDATA, references resolved) and children.
struct XXmlNode {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::string text;
  std::vector<std::unique_ptr<XXmlNode>> children;

  const std::string* Attribute(const char* attribute) const;
  // The first element of that name inside this one, at any depth (document
  // order), or null.
  const XXmlNode* Inside(const char* element) const;
  // The elements of that name inside this one in document order, each with
  // what it holds (an element of the name inside another is not listed).
  std::vector<const XXmlNode*> AllInside(const char* element) const;
};

// The first element called `name` anywhere in the text (a CDATA wrapper taken
// off), so that an XML declaration, comments and other elements may come
// before it or around it; what follows its end tag is not read. Null when the
// text holds no such element or is not well-formed up to its end. Throws
// std::bad_alloc.
std::unique_ptr<XXmlNode> FindElementDocument(const void* text, size_t length, const char* name);

}  // namespace ZubEng
