// An event parser for the system's own XML documents (health tables, engine
// documents), over expat. The text of an element reaches the handler whole:
// all character data and CDATA of one element between two child elements
// arrive in one characters() call, never split by the parser's buffering.
#pragma once

#include <utility>
#include <vector>

#include "cimxml/cimarray.h"
#include "cimxml/cimexception.h"

namespace CimXml {

// An element name with its attributes in document order.
class XMLToken {
 public:
  String name;
  std::vector<std::pair<String, String>> attributes;
  // The attribute's value, or nullptr.
  const String* getAttribute(const String& n) const;
};

class SAXDocumentHandler {
 public:
  virtual ~SAXDocumentHandler() {}
  virtual void startDocument() {}
  virtual void endDocument() {}
  virtual void startElement(const XMLToken& element) = 0;
  virtual void endElement(const XMLToken& element) = 0;
  // The text of the current element (one call per run of text, see above).
  virtual void characters(const String& chars) = 0;
};

class SAXErrorHandler {
 public:
  virtual ~SAXErrorHandler() {}
  // Called with the parse failure before it is thrown.
  virtual void fatalError(const XMLParseException& e) = 0;
};

class XMLParserSAX {
 public:
  // Parses a whole document. A document that is not well formed, declares
  // entities or nests elements deeper than 256 levels throws
  // XMLParseException (after telling the error handler, when one is given).
  // Exceptions thrown by the handler end the parse and pass to the caller.
  static void parse(const String& xml, SAXDocumentHandler& handler, SAXErrorHandler* errors = nullptr);
  static void parse(const char* data, size_t len, SAXDocumentHandler& handler,
                    SAXErrorHandler* errors = nullptr);
};

}  // namespace CimXml
