/*
 * Builds an in-memory tree of Nodes from a document with expat, and writes text back out with XML
 * escaping. TreeBuilder is the expat user data. It adds each element to the document's m_nodes and
 * links it to its parent through a stack of open nodes. Character data is appended to the
 * innermost open node's text, so text split by child elements is joined together. The Document
 * constructor parses the whole buffer in one call and throws XMLParseException when expat fails, a
 * limit is hit, an entity declaration appears or no root was built. AppendEscaped and Escaped go
 * the other way and refuse bytes XML cannot carry.
 */
#include "cimxml/xmltree.h"

#include "xmlchars.h"

#include <expat.h>

#include <cstring>
#include <memory>

namespace CimXml {
namespace Xml {

const String* Node::attr(const char* n) const {
  for (const auto& a : attrs)
    if (a.first == n) return &a.second;
  return nullptr;
}

// Throws InvalidArgumentException naming the element and the attribute, so callers need no null
// check.
const String& Node::requiredAttr(const char* n) const {
  const String* v = attr(n);
  if (!v) CIMXML_THROW(InvalidArgumentException, "element " + name + " lacks attribute " + n);
  return *v;
}

// Returns the first child with that name in document order, or nullptr.
const Node* Node::child(const char* n) const {
  for (const Node* c : children)
    if (c->name == n) return c;
  return nullptr;
}

struct TreeBuilder {
  Document* doc;
  XML_Parser parser;
  std::vector<Node*> stack;
  String error;

  void fail(const String& why) {
    // The first reason is kept, so later failures while the parser stops do not overwrite it.
    if (error.empty()) error = why;
    XML_StopParser(parser, XML_FALSE);
  }

  static void Start(void* ud, const XML_Char* name, const XML_Char** atts) {
    auto* b = static_cast<TreeBuilder*>(ud);
    // Document::kMaxDepth bounds the stack of open nodes.
    if (b->stack.size() >= Document::kMaxDepth) {
      b->fail("elements nested too deeply");
      return;
    }
    b->doc->m_nodes.emplace_back();
    Node* n = &b->doc->m_nodes.back();
    n->name = name;
    for (size_t i = 0; atts[i]; i += 2) n->attrs.emplace_back(atts[i], atts[i + 1]);
    // An element that arrives with an empty stack is the document element and becomes m_root.
    if (b->stack.empty()) {
      b->doc->m_root = n;
    } else {
      b->stack.back()->children.push_back(n);
    }
    b->stack.push_back(n);
  }
  static void End(void* ud, const XML_Char*) {
    auto* b = static_cast<TreeBuilder*>(ud);
    if (!b->stack.empty()) b->stack.pop_back();
  }
  static void Chars(void* ud, const XML_Char* s, int len) {
    auto* b = static_cast<TreeBuilder*>(ud);
    if (!b->stack.empty()) b->stack.back()->text.append(s, static_cast<size_t>(len));
  }
  static void EntityDecl(void* ud, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                         const XML_Char*, const XML_Char*, const XML_Char*) {
    static_cast<TreeBuilder*>(ud)->fail("entity declarations are not accepted");
  }
};

Document::Document(const char* data, size_t len) {
  if (len > static_cast<size_t>(INT32_MAX)) CIMXML_THROW(XMLParseException, "document too large");
  std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> parser(XML_ParserCreate("UTF-8"),
                                                                  XML_ParserFree);
  if (!parser) throw std::bad_alloc();
  TreeBuilder b{this, parser.get(), {}, {}};
  XML_SetUserData(parser.get(), &b);
  XML_SetElementHandler(parser.get(), &TreeBuilder::Start, &TreeBuilder::End);
  XML_SetCharacterDataHandler(parser.get(), &TreeBuilder::Chars);
  XML_SetEntityDeclHandler(parser.get(), &TreeBuilder::EntityDecl);
  // A parse that ends without any element is refused too, and reported as "no root element" when
  // expat itself saw no error.
  if (XML_Parse(parser.get(), data, static_cast<int>(len), XML_TRUE) != XML_STATUS_OK || !m_root) {
    String why = !b.error.empty() ? b.error
                 : !m_root && XML_GetErrorCode(parser.get()) == XML_ERROR_NONE
                     ? String("no root element")
                     : String(XML_ErrorString(XML_GetErrorCode(parser.get())));
    CIMXML_THROW(XMLParseException, "XML not well formed at line " +
                                        std::to_string(XML_GetCurrentLineNumber(parser.get())) +
                                        ": " + why);
  }
}

namespace {

// Length of a valid UTF-8 sequence at p whose code point XML allows, or 0.
size_t ValidXmlChar(const unsigned char* p, size_t avail) {
  unsigned char c = p[0];
  if (c < 0x80) return (c >= 0x20 || c == 0x09 || c == 0x0A || c == 0x0D) ? 1 : 0;
  return Utf8XmlChar(p, avail);
}

}  // namespace

// In text, CR, '&', '<' and '>' become references while tab and LF pass through. In attributes,
// tab, LF and '"' are replaced too, so a parser's value normalization cannot turn them into
// spaces. The apostrophe is never replaced, so a value escaped this way fits only between double
// quotes.
void AppendEscaped(String& out, const String& text, bool attribute) {
  // 0: the byte goes as it is; 1: replaced (in attributes: 2 as well);
  // 3: the start of a multi-byte character; 4: never allowed.
  static const struct Classes {
    uint8_t c[256];
    Classes() : c() {
      for (int i = 0; i < 0x20; ++i) c[i] = 4;
      c['\t'] = 2;
      c['\n'] = 2;
      c['\r'] = 1;
      c['&'] = c['<'] = c['>'] = 1;
      c['"'] = 2;
      for (int i = 0x80; i < 0x100; ++i) c[i] = 3;
    }
  } kClasses;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size();
  size_t start = 0;
  size_t i = 0;
  // Classes up to replaced are rewritten: 1 in text, and 1 and 2 in attributes. Example: "a\tb"
  // gives "a&#9;b" as an attribute and stays unchanged as text.
  uint8_t replaced = attribute ? 2 : 1;
  while (i < n) {
    uint8_t cls = kClasses.c[p[i]];
    if (cls == 0 || (cls == 2 && !attribute)) {
      ++i;
      continue;
    }
    if (cls <= replaced) {
      const char* rep = nullptr;
      switch (p[i]) {
        case '&': rep = "&amp;"; break;
        case '<': rep = "&lt;"; break;
        case '>': rep = "&gt;"; break;
        case '"': rep = "&quot;"; break;
        case '\r': rep = "&#13;"; break;
        case '\n': rep = "&#10;"; break;
        // Only tab reaches this case.
        default: rep = "&#9;"; break;
      }
      out.append(text, start, i - start);
      out += rep;
      start = ++i;
      continue;
    }
    // A byte from 0x80 up must start a whole valid UTF-8 sequence of an allowed code point.
    // Control bytes in class 4 and stray continuation bytes get length 0 and throw. Example: 0xC3
    // 0xA9 passes as two bytes.
    size_t len = cls == 3 ? ValidXmlChar(p + i, n - i) : 0;
    if (!len)
      CIMXML_THROW(InvalidArgumentException,
                   "text holds a character that XML cannot carry (byte " + std::to_string(p[i]) +
                       " at offset " + std::to_string(i) + ")");
    i += len;
  }
  // Runs of unchanged bytes are copied in bulk, and this copies the run after the last
  // replacement.
  out.append(text, start, n - start);
}

String Escaped(const String& text, bool attribute) {
  String out;
  // The extra bytes leave room for a replacement or two before the string must grow.
  out.reserve(text.size() + 8);
  AppendEscaped(out, text, attribute);
  return out;
}

}  // namespace Xml
}  // namespace CimXml
