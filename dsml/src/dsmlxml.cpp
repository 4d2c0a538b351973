/*
 * Escapes text for DSML request documents and parses response documents into a tree of XmlNode
 * elements. AppendAttrValue and AppendContent append escaped text to a string and return false at
 * a control character XML cannot hold; what was already appended stays. ParseXml drives the expat
 * parser through handlers that share one ParseState. The nodes it builds have element and
 * attribute names stripped of any namespace prefix, and it rejects any document type declaration.
 */
#include "dsmlxml.h"

#include <expat.h>
#include <limits.h>
#include <string.h>

#include <new>

namespace dsml {
namespace {

const char kCdataOpen[] = "<![CDATA[";
const char kCdataClose[] = "]]>";
const size_t kCdataOpenLen = sizeof kCdataOpen - 1;
const size_t kCdataCloseLen = sizeof kCdataClose - 1;

// Control characters below 0x20, other than tab, line feed and carriage return, cannot appear in
// XML 1.0, not even as character references.
bool Forbidden(unsigned char c) { return c < 0x20 && c != '\t' && c != '\n' && c != '\r'; }

// Both markers must fit, so "<![CDATA[]]>" (12 bytes) is the shortest match.
bool IsCdataWrapped(const char* text, size_t length) {
  return length >= kCdataOpenLen + kCdataCloseLen && memcmp(text, kCdataOpen, kCdataOpenLen) == 0 &&
         memcmp(text + length - kCdataCloseLen, kCdataClose, kCdataCloseLen) == 0;
}

// The inner text of a CDATA wrapper as sections; "]]>" and carriage returns
// (which a parser would turn into line feeds) are taken out of the sections.
bool AppendCdata(std::string* out, const char* text, size_t length) {
  out->append(kCdataOpen, kCdataOpenLen);
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (Forbidden(c)) return false;
    if (c == '\r') {
      // The section is closed, the carriage return is sent as a character reference, and a new
      // section is opened.
      out->append("]]>&#13;<![CDATA[");
    } else if (c == ']' && i + 2 < length && text[i + 1] == ']' && text[i + 2] == '>') {
      // Splits "]]>" across two sections: "a]]>b" becomes "<![CDATA[a]]]]><![CDATA[>b]]>", which a
      // parser reads back as "a]]>b".
      out->append("]]]]><![CDATA[>");
      i += 2;
    } else {
      out->push_back(static_cast<char>(c));
    }
  }
  out->append(kCdataClose, kCdataCloseLen);
  return true;
}

// Escapes `text` as XML text; in an attribute value also the quote and the
// white space that the value's normalisation would change. False at a
// character XML cannot hold.
bool AppendEscaped(std::string* out, const char* text, size_t length, bool attribute) {
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    const char* entity = nullptr;
    switch (c) {
      case '&': entity = "&amp;"; break;
      case '<': entity = "&lt;"; break;
      case '>': entity = "&gt;"; break;
      // A raw carriage return would be read back as a line feed, so it is escaped in text and
      // attributes alike.
      case '\r': entity = "&#13;"; break;
      case '"': entity = attribute ? "&quot;" : nullptr; break;
      case '\t': entity = attribute ? "&#9;" : nullptr; break;
      case '\n': entity = attribute ? "&#10;" : nullptr; break;
      default:
        if (Forbidden(c)) return false;
    }
    if (entity) out->append(entity);
    else out->push_back(static_cast<char>(c));
  }
  return true;
}

}  // namespace

bool AppendAttrValue(std::string* out, const char* text, size_t length) {
  return AppendEscaped(out, text, length, true);
}

bool AppendContent(std::string* out, const char* text, size_t length) {
  // A value already wrapped in CDATA markers is sent as CDATA holding the markers' inner text. For
  // example, "<![CDATA[x<y]]>" carries "x<y" unescaped inside a section.
  if (IsCdataWrapped(text, length))
    return AppendCdata(out, text + kCdataOpenLen, length - kCdataOpenLen - kCdataCloseLen);
  return AppendEscaped(out, text, length, false);
}

const char* XmlNode::Attr(const char* attr) const {
  for (const auto& a : attrs)
    if (a.first == attr) return a.second.c_str();
  return nullptr;
}

const XmlNode* XmlNode::Child(const char* child) const {
  for (const auto& c : children)
    if (c->name == child) return c.get();
  return nullptr;
}

// Searches depth-first with the node itself first, so the first match in document order is
// returned.
const XmlNode* XmlNode::Find(const char* element) const {
  if (name == element) return this;
  for (const auto& c : children)
    if (const XmlNode* found = c->Find(element)) return found;
  return nullptr;
}

namespace {

// root owns the whole tree. stack holds non-owning pointers to the elements still open, innermost
// last.
struct ParseState {
  XML_Parser parser;
  std::unique_ptr<XmlNode> root;
  std::vector<XmlNode*> stack;
  bool failed = false;
};

// Drops any namespace prefix, so "dsml:searchResponse" becomes "searchResponse".
std::string LocalName(const char* name) {
  const char* colon = strrchr(name, ':');
  return colon ? colon + 1 : name;
}

// Stopping makes XML_Parse return an error status. failed is checked as well in ParseXml.
void Fail(ParseState* st) {
  st->failed = true;
  XML_StopParser(st->parser, XML_FALSE);
}

void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** attrs) {
  auto* st = static_cast<ParseState*>(data);
  try {
    std::unique_ptr<XmlNode> node(new XmlNode);
    node->name = LocalName(name);
    for (int i = 0; attrs[i]; i += 2) node->attrs.emplace_back(LocalName(attrs[i]), attrs[i + 1]);
    XmlNode* raw = node.get();
    if (st->stack.empty()) {
      // A second top-level element is refused rather than replacing the first tree.
      if (st->root) return Fail(st);
      st->root = std::move(node);
    } else {
      st->stack.back()->children.push_back(std::move(node));
    }
    st->stack.push_back(raw);
  } catch (...) {
    Fail(st);
  }
}

void XMLCALL OnEnd(void* data, const XML_Char*) {
  auto* st = static_cast<ParseState*>(data);
  if (!st->stack.empty()) st->stack.pop_back();
}

// Text goes to the innermost open element. Text split by child elements or by the parser is joined
// into one string.
void XMLCALL OnText(void* data, const XML_Char* text, int length) {
  auto* st = static_cast<ParseState*>(data);
  if (st->stack.empty()) return;
  try {
    st->stack.back()->text.append(text, static_cast<size_t>(length));
  } catch (...) {
    Fail(st);
  }
}

// Responses never declare a document type; refusing one keeps entity
// declarations out altogether.
void XMLCALL OnDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  Fail(static_cast<ParseState*>(data));
}

}  // namespace

std::unique_ptr<XmlNode> ParseXml(const std::string& document) {
  // XML_Parse takes an int length, so a larger document cannot be passed in the single call made
  // below.
  if (document.size() > static_cast<size_t>(INT_MAX)) return nullptr;
  ParseState st;
  st.parser = XML_ParserCreate("UTF-8");
  if (!st.parser) return nullptr;
  XML_SetUserData(st.parser, &st);
  XML_SetElementHandler(st.parser, OnStart, OnEnd);
  XML_SetCharacterDataHandler(st.parser, OnText);
  XML_SetStartDoctypeDeclHandler(st.parser, OnDoctype);
  bool ok = XML_Parse(st.parser, document.data(), static_cast<int>(document.size()), XML_TRUE) ==
            XML_STATUS_OK;
  XML_ParserFree(st.parser);
  if (!ok || st.failed || !st.root) return nullptr;
  return std::move(st.root);
}

}  // namespace dsml
