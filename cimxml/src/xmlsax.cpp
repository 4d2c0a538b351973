/*
 * Runs expat over a whole in-memory document and turns its callbacks into SAXDocumentHandler
 * calls. SaxState is the expat user data. Start and End keep a stack of open XMLTokens. Chars
 * collects text for the innermost open element, and flush hands it over just before the next start
 * or end tag, so each run of text between tags reaches the handler in one characters call.
 * Exceptions from the handler are caught in guarded, which stops the parser, and parse rethrows
 * them once XML_Parse returns. Limits hit by the state itself are kept in error and reported as an
 * XMLParseException.
 */
#include "cimxml/xmlsax.h"

#include <expat.h>

#include <exception>
#include <memory>

namespace CimXml {

// Linear search in attribute order, where the first match wins; the pointer refers into this
// token.
const String* XMLToken::getAttribute(const String& n) const {
  for (const auto& a : attributes)
    if (a.first == n) return &a.second;
  return nullptr;
}

namespace {

const size_t kMaxDepth = 256;

struct SaxState {
  XML_Parser parser;
  SAXDocumentHandler* handler;
  std::vector<XMLToken> open;  // elements not yet closed
  String pending;              // text of the innermost open element not yet delivered
  std::exception_ptr thrown;
  String error;

  void stop() { XML_StopParser(parser, XML_FALSE); }
  void flush() {
    if (pending.empty()) return;
    String text;
    text.swap(pending);
    handler->characters(text);
  }
  template <class F>
  void guarded(F f) {
    // Once a handler has thrown or a limit was hit, callbacks that expat still delivers do
    // nothing.
    if (thrown || !error.empty()) return;
    try {
      f();
    } catch (...) {
      thrown = std::current_exception();
      stop();
    }
  }

  static void Start(void* ud, const XML_Char* name, const XML_Char** atts) {
    auto* s = static_cast<SaxState*>(ud);
    s->guarded([&] {
      if (s->open.size() >= kMaxDepth) {
        s->error = "elements nested too deeply";
        s->stop();
        return;
      }
      s->flush();
      XMLToken t;
      t.name = name;
      for (size_t i = 0; atts[i]; i += 2) t.attributes.emplace_back(atts[i], atts[i + 1]);
      s->open.push_back(std::move(t));
      s->handler->startElement(s->open.back());
    });
  }
  static void End(void* ud, const XML_Char*) {
    auto* s = static_cast<SaxState*>(ud);
    s->guarded([&] {
      s->flush();
      // The token is moved out before the pop, so endElement receives the same name and attributes
      // that startElement saw.
      XMLToken t = std::move(s->open.back());
      s->open.pop_back();
      s->handler->endElement(t);
    });
  }
  static void Chars(void* ud, const XML_Char* text, int len) {
    auto* s = static_cast<SaxState*>(ud);
    // Text outside any element, such as white space around the root, is dropped.
    if (!s->open.empty()) s->pending.append(text, static_cast<size_t>(len));
  }
  static void EntityDecl(void* ud, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                         const XML_Char*, const XML_Char*, const XML_Char*) {
    auto* s = static_cast<SaxState*>(ud);
    s->error = "entity declarations are not accepted";
    s->stop();
  }
};

}  // namespace

void XMLParserSAX::parse(const String& xml, SAXDocumentHandler& handler, SAXErrorHandler* errors) {
  parse(xml.data(), xml.size(), handler, errors);
}

void XMLParserSAX::parse(const char* data, size_t len, SAXDocumentHandler& handler,
                         SAXErrorHandler* errors) {
  // XML_Parse takes its length as an int.
  if (len > static_cast<size_t>(INT32_MAX)) CIMXML_THROW(XMLParseException, "document too large");
  std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> parser(XML_ParserCreate("UTF-8"),
                                                                  XML_ParserFree);
  if (!parser) throw std::bad_alloc();
  SaxState s{parser.get(), &handler, {}, {}, nullptr, {}};
  XML_SetUserData(parser.get(), &s);
  XML_SetElementHandler(parser.get(), &SaxState::Start, &SaxState::End);
  XML_SetCharacterDataHandler(parser.get(), &SaxState::Chars);
  XML_SetEntityDeclHandler(parser.get(), &SaxState::EntityDecl);
  handler.startDocument();
  XML_Status st = XML_Parse(parser.get(), data, static_cast<int>(len), XML_TRUE);
  // A handler exception comes first, because stopping the parser makes XML_Parse fail as well.
  if (s.thrown) std::rethrow_exception(s.thrown);
  if (st != XML_STATUS_OK) {
    // A reason set by Start or EntityDecl explains the stop better than expat's own error code
    // after XML_StopParser.
    String why = !s.error.empty() ? s.error : String(XML_ErrorString(XML_GetErrorCode(parser.get())));
    XMLParseException e(__FILE__, __LINE__,
                        "XML not well formed at line " +
                            std::to_string(XML_GetCurrentLineNumber(parser.get())) + ": " + why);
    // errors is optional; the exception is thrown whether or not it is given.
    if (errors) errors->fatalError(e);
    throw e;
  }
  // endDocument is reached only after a successful parse.
  handler.endDocument();
}

}  // namespace CimXml
