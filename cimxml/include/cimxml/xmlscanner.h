// A pull scanner for the XML that CIM-XML documents are made of: elements
// with attributes, character data, CDATA sections, comments, processing
// instructions, the XML declaration and a document type declaration without
// an internal subset. It is no general XML parser (no DTDs, no entities
// besides the five predefined ones and character references), but it is
// strict where a document could otherwise be read two ways: unbalanced or
// mismatched tags, bad entity or character references, bad UTF-8,
// characters XML cannot carry, duplicate attributes, text outside the root,
// and nesting deeper than a limit all end the scan with XMLParseException.
// Line ends and attribute whitespace are normalised as XML requires.
//
// The document may arrive in pieces of any size; each piece is scanned as
// far as it holds whole tokens, the rest waits for the next piece.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "cimxml/cimexception.h"

namespace CimXml {
namespace Xml {

class ScanHandler {
 public:
  virtual ~ScanHandler() {}
  // `atts` holds name/value pairs, ending with nullptr; the pointers live
  // until the call returns.
  virtual void start(const char* name, const char** atts) = 0;
  // Text of the innermost open element; one element's text may come in
  // several calls.
  virtual void chars(const char* text, size_t len) = 0;
  virtual void end() = 0;
};

class XmlScanner {
 public:
  XmlScanner(ScanHandler& handler, size_t maxDepth);
  XmlScanner(const XmlScanner&) = delete;
  XmlScanner& operator=(const XmlScanner&) = delete;

  // XMLParseException (with the document offset) at the first fault; the scanner is of
  // no further use then. Exceptions of the handler pass through.
  void feed(const char* data, size_t len);
  // The end of the document: a root element must have been closed.
  void finish();

 private:
  const char* scan(const char* p, const char* end, bool final);
  const char* text(const char* p, const char* end, bool final);
  const char* markup(const char* p, const char* end, bool final);
  const char* startTag(const char* p, const char* end);
  const char* endTag(const char* p, const char* end);
  const char* comment(const char* p, const char* end);
  const char* cdata(const char* p, const char* end);
  const char* pi(const char* p, const char* end);
  const char* doctype(const char* p, const char* end);
  const char* xmlDecl(const char* p, const char* end);
  // Appends the replacement of the reference at p ('&') to out; the end of
  // the reference, or nullptr when the buffer ends inside it.
  const char* reference(const char* p, const char* end, std::string& out);
  [[noreturn]] void fail(const char* at, const char* why);
  // Appends to the tag being decoded.
  void put(const char* s, size_t n);

  ScanHandler& m_handler;
  const size_t m_maxDepth;
  std::string m_buf;      // the unscanned end of earlier pieces
  size_t m_textHint = 0;  // bytes at the buffer's start known to hold no '<'
  size_t m_offset = 0;    // document offset of m_scanFrom
  const char* m_scanFrom = nullptr;
  bool m_bomChecked = false;
  bool m_started = false;   // a token was seen (declaration check)
  bool m_rootSeen = false;
  bool m_doctypeSeen = false;
  std::string m_names;            // names of the open elements, back to back
  std::vector<size_t> m_nameEnds;
  std::string m_scratch;          // text being decoded
  std::string m_tag;              // names and values of the tag being decoded
  size_t m_tagLen = 0;
  std::vector<size_t> m_attOffsets;  // name, value, name length
  std::vector<const char*> m_atts;
};

}  // namespace Xml
}  // namespace CimXml
