// Decoding of CIM-XML messages and objects: expat, or a parsed tree, feeds
// the event-driven decoder.
#include <expat.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <vector>

#include "cimxml/xmlscanner.h"
#include "cimxmldecoder.h"
#include "valueaccess.h"

namespace CimXml {
namespace Xml {

namespace {

[[noreturn]] void Invalid(const String& why) { CIMXML_THROW(InvalidArgumentException, why); }

// Embedded objects are documents inside values; their nesting is bounded.
const int kMaxEmbedding = 8;

const size_t kPiece = 16 * 1024;

// --- the event sources ---------------------------------------------------------

// Drives a decoder from a document that may arrive in pieces, read by the
// CIM-XML scanner or by expat. Failures are kept, not thrown, so that the
// rest of a body can still be taken in; the whole document must be well
// formed before an invalid message is reported, as a document that does not
// parse is the worse fault.
class Source : public ScanHandler {
 public:
  Source(Decoder& d, XmlReader reader) : m_decoder(d) {
    if (reader == XmlReader::Scanner) {
      m_scanner.reset(new XmlScanner(*this, Document::kMaxDepth));
      return;
    }
    m_parser.reset(XML_ParserCreate("UTF-8"));
    if (!m_parser) throw std::bad_alloc();
    XML_Parser p = m_parser.get();
    XML_SetUserData(p, this);
    XML_SetElementHandler(p, &Start, &End);
    XML_SetCharacterDataHandler(p, &Chars);
    XML_SetEntityDeclHandler(p, &EntityDecl);
  }

  void feed(const char* data, size_t len) {
    if (m_broken || m_finished) return;
    if (m_scanner) return scan([&] { m_scanner->feed(data, len); });
    // Large documents go to expat in pieces: it copies what it is given
    // into a buffer of its own, and parses much faster while that stays
    // small.
    do {
      int n = static_cast<int>(std::min(len, kPiece));
      parse(data, n, false);
      data += n;
      len -= static_cast<size_t>(n);
    } while (len);
  }

  // Ends the document; throws what went wrong first in the order above.
  void finish() {
    if (m_scanner) {
      if (!m_broken && !m_finished) scan([&] { m_scanner->finish(); });
    } else {
      parse("", 0, true);
    }
    m_finished = true;
    if (m_fatal) std::rethrow_exception(m_fatal);
    if (m_broken) CIMXML_THROW(XMLParseException, m_message);
    if (!m_decoder.gotRoot()) CIMXML_THROW(XMLParseException, "XML not well formed at line 1: no root element");
    if (m_invalid && !m_decoder.rescued()) std::rethrow_exception(m_invalid);
  }

  // The scanner's events.
  void start(const char* name, const char** atts) override {
    guarded([&] { m_decoder.start(name, atts); }, [&] { m_decoder.startAfterFailure(name, atts); });
  }
  void chars(const char* text, size_t len) override {
    guarded([&] { m_decoder.chars(text, len); }, [] {});
  }
  void end() override {
    guarded([&] { m_decoder.end(); }, [&] { m_decoder.endAfterFailure(); });
  }

 private:
  struct Fatal {};

  template <class F>
  void scan(F f) {
    try {
      f();
    } catch (const XMLParseException& e) {
      m_broken = true;
      m_message = e.getMessage();
    } catch (const Fatal&) {
      m_broken = true;
    }
  }

  void parse(const char* data, int len, bool final) {
    if (m_broken || m_finished) return;
    m_finished = final;
    if (XML_Parse(m_parser.get(), data, len, final ? XML_TRUE : XML_FALSE) == XML_STATUS_OK) return;
    m_broken = true;
    String why = !m_error.empty() ? m_error : String(XML_ErrorString(XML_GetErrorCode(m_parser.get())));
    m_message = "XML not well formed at line " + std::to_string(XML_GetCurrentLineNumber(m_parser.get())) +
                ": " + why;
  }
  // Expat may still report the end of an empty element after a stop.
  void stop() {
    m_stopped = true;
    if (m_parser) XML_StopParser(m_parser.get(), XML_FALSE);
  }
  template <class F, class G>
  void guarded(F f, G afterFailure) {
    if (m_stopped) return;
    try {
      if (m_invalid) afterFailure();
      else f();
    } catch (const Exception&) {
      m_invalid = std::current_exception();
    } catch (...) {
      m_fatal = std::current_exception();
      stop();
    }
    // The scanner has no stop of its own: it is left by an exception.
    if (m_stopped && m_scanner) throw Fatal();
  }

  static void Start(void* ud, const XML_Char* name, const XML_Char** atts) {
    auto* s = static_cast<Source*>(ud);
    if (s->m_stopped) return;
    if (s->m_depth >= Document::kMaxDepth) {
      if (s->m_error.empty()) s->m_error = "elements nested too deeply";
      s->stop();
      return;
    }
    ++s->m_depth;
    s->start(name, atts);
  }
  static void End(void* ud, const XML_Char*) {
    auto* s = static_cast<Source*>(ud);
    if (s->m_stopped) return;
    --s->m_depth;
    s->end();
  }
  static void Chars(void* ud, const XML_Char* text, int len) {
    static_cast<Source*>(ud)->chars(text, static_cast<size_t>(len));
  }
  static void EntityDecl(void* ud, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                         const XML_Char*, const XML_Char*) {
    auto* s = static_cast<Source*>(ud);
    if (s->m_error.empty()) s->m_error = "entity declarations are not accepted";
    s->stop();
  }

  struct FreeParser {
    void operator()(XML_Parser p) const { XML_ParserFree(p); }
  };

  Decoder& m_decoder;
  std::unique_ptr<XmlScanner> m_scanner;
  std::unique_ptr<XML_ParserStruct, FreeParser> m_parser;
  size_t m_depth = 0;
  bool m_stopped = false;   // events are no longer taken
  bool m_finished = false;  // the end of the document was given
  bool m_broken = false;    // not well formed, or refused
  String m_error;         // why we refused the document
  String m_message;
  std::exception_ptr m_invalid;  // first decoding failure
  std::exception_ptr m_fatal;    // anything else (memory): reading stops
};

void Decode(Decoder& d, const char* data, size_t len, XmlReader reader = XmlReader::Scanner) {
  Source src(d, reader);
  src.feed(data, len);
  src.finish();
}

// Replays an element of a parsed document into a decoder.
void Replay(Decoder& d, const Node& n) {
  std::vector<const char*> atts;
  atts.reserve(n.attrs.size() * 2 + 1);
  for (const auto& a : n.attrs) {
    atts.push_back(a.first.c_str());
    atts.push_back(a.second.c_str());
  }
  atts.push_back(nullptr);
  d.start(n.name.c_str(), atts.data());
  if (!n.text.empty()) d.chars(n.text.data(), n.text.size());
  for (const Node* c : n.children) Replay(d, *c);
  d.end();
}

}  // namespace

CIMValue EmbeddedFromText(const String& text, int emb, bool* isInstance) {
  if (emb >= kMaxEmbedding) Invalid("embedded objects nested too deeply");
  Decoder d(Expect::Embedded, emb + 1);
  try {
    Decode(d, text.data(), text.size());
  } catch (const XMLParseException& e) {
    Invalid("embedded object: " + e.getMessage());
  }
  *isInstance = d.isInstance();
  return d.isInstance() ? ValueAccess::Embedded(std::move(d.instance())) : ValueAccess::Embedded(std::move(d.cls()));
}

// --- element-level entry points ----------------------------------------------

CIMValue DecodeValueNode(const Node& n, CIMType type, int depth) {
  Decoder d(Expect::Value, depth, type);
  Replay(d, n);
  return std::move(d.value());
}

CIMObjectPath DecodeInstanceName(const Node& n) {
  Decoder d(Expect::InstanceName, 0);
  Replay(d, n);
  return std::move(d.path());
}

CIMObjectPath DecodePath(const Node& n) {
  Decoder d(Expect::Path, 0);
  Replay(d, n);
  return std::move(d.path());
}

String DecodeNamespace(const Node& lnp) {
  Decoder d(Expect::Namespace, 0);
  Replay(d, lnp);
  return std::move(d.text());
}

CIMProperty DecodeProperty(const Node& n, int depth) {
  Decoder d(Expect::Property, depth);
  Replay(d, n);
  return std::move(d.property());
}

CIMInstance DecodeInstance(const Node& n, int depth) {
  Decoder d(Expect::Instance, depth);
  Replay(d, n);
  return std::move(d.instance());
}

CIMClass DecodeClass(const Node& n, int depth) {
  Decoder d(Expect::Class, depth);
  Replay(d, n);
  return std::move(d.cls());
}

CIMParamValue DecodeParamValue(const Node& n, int depth) {
  Decoder d(Expect::ParamValue, depth);
  Replay(d, n);
  return std::move(d.param());
}

// --- messages ---------------------------------------------------------------

const IParamValue* CIMRequest::param(const String& name) const {
  for (const auto& p : iparams)
    if (EqualsIgnoreCase(p.name, name)) return &p;
  return nullptr;
}

bool CIMRequest::boolParam(const String& name, bool dflt) const {
  const IParamValue* p = param(name);
  if (!p || p->kind == IParamValue::NONE) return dflt;
  if (p->kind == IParamValue::VALUE) {
    if (EqualsIgnoreCase(p->text, "true")) return true;
    if (EqualsIgnoreCase(p->text, "false")) return false;
  }
  Invalid("parameter " + name + " is not a boolean");
}

String CIMRequest::stringParam(const String& name, const String& dflt) const {
  const IParamValue* p = param(name);
  if (!p || p->kind == IParamValue::NONE) return dflt;
  if (p->kind == IParamValue::VALUE || p->kind == IParamValue::CLASSNAME) return p->text;
  Invalid("parameter " + name + " is not a string");
}

CIMRequest DecodeRequest(const char* data, size_t len, XmlReader reader) {
  Decoder d(Expect::Request, 0);
  Decode(d, data, len, reader);
  return std::move(d.request());
}

CIMResponse DecodeResponse(const char* data, size_t len, XmlReader reader) {
  ResponseDecoder d(reader);
  d.feed(data, len);
  return d.finish();
}

struct ResponseDecoder::Impl {
  explicit Impl(XmlReader reader) : source(decoder, reader) {}
  Decoder decoder{Expect::Response, 0};
  Source source;
};

ResponseDecoder::ResponseDecoder(XmlReader reader, ObjectSink sink) : m_impl(new Impl(reader)) {
  if (sink) m_impl->decoder.setObjectSink(std::move(sink));
}
ResponseDecoder::~ResponseDecoder() {}

void ResponseDecoder::feed(const char* data, size_t len) { m_impl->source.feed(data, len); }

CIMResponse ResponseDecoder::finish() {
  m_impl->source.finish();
  return std::move(m_impl->decoder.response());
}

}  // namespace Xml
}  // namespace CimXml
