// The event parser hands each element's text over whole.
#include <gtest/gtest.h>

#include "cimxml/xmlsax.h"

using namespace CimXml;

namespace {

// Recorder turns every callback into one string, so a whole parse can be compared with a single
// expected vector. Attributes are joined as " name=value" in the order the token holds them.
struct Recorder : SAXDocumentHandler {
  std::vector<String> events;
  void startDocument() override { events.push_back("begin"); }
  void endDocument() override { events.push_back("end"); }
  void startElement(const XMLToken& t) override {
    String e = "<" + t.name;
    for (const auto& a : t.attributes) e += " " + a.first + "=" + a.second;
    events.push_back(e + ">");
  }
  void endElement(const XMLToken& t) override { events.push_back("</" + t.name + ">"); }
  // Each characters call becomes its own event. Text delivered over several calls would therefore
  // show up as several "text:" entries and fail the comparison.
  void characters(const String& c) override { events.push_back("text:" + c); }
};

// Counts fatal errors, so the test can require a single report to come with each exception.
struct Errors : SAXErrorHandler {
  int count = 0;
  void fatalError(const XMLParseException&) override { ++count; }
};

}  // namespace

TEST(Sax, TextOfAnElementArrivesInOneCall) {
  // Entities, character references, CDATA and line breaks make expat deliver
  // the text in pieces; the handler must see it whole.
  String big(100000, 'x');
  // The attribute value also holds an entity, which must arrive decoded as "1&2". The text "mixed"
  // and "tail" around the empty <e/> must arrive as separate events on either side of it.
  String doc = "<doc a=\"1&amp;2\"><t>one &amp; two\nthree &#x20AC; <![CDATA[<raw>]]> end</t><big>" + big +
               "</big>mixed<e/>tail</doc>";
  Recorder r;
  XMLParserSAX::parse(doc, r);
  // The character reference must arrive as its UTF-8 bytes and the CDATA section as the literal
  // text "<raw>". The empty element must arrive as a start and end pair with no text between them.
  std::vector<String> want = {"begin", "<doc a=1&2>", "<t>", "text:one & two\nthree \xE2\x82\xAC <raw> end", "</t>",
                              "<big>", "text:" + big, "</big>", "text:mixed", "<e>", "</e>", "text:tail", "</doc>",
                              "end"};
  EXPECT_EQ(r.events, want);
}

TEST(Sax, MalformedDocumentsAndHandlerFailures) {
  // The inputs are an unclosed element, a mismatched end tag, empty input, an undefined entity and
  // an internally declared entity. The test requires even the last one, which is well-formed, to
  // be rejected.
  for (const char* bad : {"<a>", "<a></b>", "", "<a>&undefined;</a>",
                          "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>"}) {
    Recorder r;
    Errors errs;
    EXPECT_THROW(XMLParserSAX::parse(bad, r, &errs), XMLParseException) << bad;
    EXPECT_EQ(errs.count, 1) << bad;
  }
  // Thrower records nothing for start tags. Its exception must propagate as std::runtime_error and
  // must not be turned into an XMLParseException.
  struct Thrower : Recorder {
    void startElement(const XMLToken& t) override {
      if (t.name == "stop") throw std::runtime_error("handler says no");
    }
  } thrower;
  EXPECT_THROW(XMLParserSAX::parse("<a><stop/></a>", thrower), std::runtime_error);
}
