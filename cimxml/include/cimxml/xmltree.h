// A small element tree built with expat, used to decode CIM-XML messages.
// Text is collected per element (character data and CDATA together);
// attributes keep their document order. DTD entity declarations are refused,
// and the nesting depth is limited, so hostile documents cannot blow up
// memory or the stack.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "cimxml/cimexception.h"

namespace CimXml {
namespace Xml {

struct Node {
  String name;
  std::vector<std::pair<String, String>> attrs;
  String text;
  std::vector<Node*> children;

  // The attribute's value or nullptr (attribute names compared exactly).
  const String* attr(const char* n) const;
  // The attribute's value; InvalidArgumentException when missing.
  const String& requiredAttr(const char* n) const;
  // The first child of that name or nullptr.
  const Node* child(const char* n) const;
};

class Document {
 public:
  static const size_t kMaxDepth = 64;
  // Parses the document; XMLParseException when it is not well formed.
  Document(const char* data, size_t len);
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;
  const Node& root() const { return *m_root; }

 private:
  friend struct TreeBuilder;
  std::deque<Node> m_nodes;
  Node* m_root = nullptr;
};

// Escapes text for element content (attribute=false) or a quoted attribute
// value and appends it. Characters that XML cannot carry (control characters
// other than tab, line feed and carriage return, invalid UTF-8) throw
// InvalidArgumentException; carriage returns travel as character references
// so that they survive line-end normalisation.
void AppendEscaped(String& out, const String& text, bool attribute = false);
String Escaped(const String& text, bool attribute = false);

}  // namespace Xml
}  // namespace CimXml
