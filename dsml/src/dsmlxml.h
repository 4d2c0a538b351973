// XML helpers for the DSML documents: escaping of what goes into a request and
// a small element tree of a response (expat underneath).
#ifndef DSML_SRC_DSMLXML_H
#define DSML_SRC_DSMLXML_H

#include <stddef.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace dsml {

// Appends `text` as the value of an XML attribute in double quotes. False
// when the text holds a character that XML cannot carry (C0 controls other
// than tab, line feed and carriage return).
bool AppendAttrValue(std::string* out, const char* text, size_t length);

// Appends `text` as element content. A text that is wrapped as one CDATA
// section ("<![CDATA[...]]>", the system's form of values that hold XML
// documents) goes out as CDATA of its inner text, unchanged unless that inner
// text holds "]]>" (split across sections) or a carriage return; any other
// text is escaped where it needs to be. False as for AppendAttrValue.
bool AppendContent(std::string* out, const char* text, size_t length);

// One element of a parsed document: local names (prefixes dropped), the
// attributes in document order, the element's own character data (CDATA
// unwrapped, references resolved) and its child elements.
struct XmlNode {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attrs;
  std::string text;
  std::vector<std::unique_ptr<XmlNode>> children;

  const char* Attr(const char* attr) const;
  // The first child element of that name, or NULL.
  const XmlNode* Child(const char* child) const;
  // This element or the first element below it of that name (document
  // order), or NULL.
  const XmlNode* Find(const char* element) const;
};

// The root element of a well-formed document, or NULL (malformed, a
// document type declaration, or no memory).
std::unique_ptr<XmlNode> ParseXml(const std::string& document);

}  // namespace dsml

#endif
