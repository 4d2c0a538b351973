#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "zub/zubxml.h"

namespace {

// A text in a heap block of exactly its size, without a NUL, so that any
// read past the inclusive end trips AddressSanitizer.
class Text {
 public:
  explicit Text(std::string_view s) : size_(s.size()), data_(new char[s.size() ? s.size() : 1]) {
    std::memcpy(data_.get(), s.data(), s.size());
  }
  char* begin() const { return data_.get(); }
  const char* last() const { return data_.get() + size_ - 1; }
  std::string str() const { return std::string(data_.get(), size_); }

 private:
  size_t size_;
  std::unique_ptr<char[]> data_;
};

std::string Content(const XXMLELEMENT& e) {
  return std::string(e.pszContentStart, static_cast<size_t>(e.nContentLength));
}

TEST(XmlScanner, ReadsElementContent) {
  struct Case {
    const char* doc;
    const char* name;
    const char* content;  // nullptr: not found
  } cases[] = {
      // CDATA at the element's own level is unwrapped, its bytes taken as text
      {"<a>x<![CDATA[<b>&]]>y</a>", "a", "x<b>&y"},
      // nested children of the same name stay in the content
      {"<a><a>1</a>2</a>", "a", "<a>1</a>2"},
      {"<r><a><a><a>1</a></a>2</a></r>", "a", "<a><a>1</a></a>2"},
      // self-closing children of the same name do not nest
      {"<a><a/><a x=\"1\"/>t</a>", "a", "<a/><a x=\"1\"/>t"},
      // text inside CDATA never counts as tags, at any level
      {"<a><b><![CDATA[</a><a>]]></b>z</a>", "a", "<b><![CDATA[</a><a>]]></b>z"},
      {"<a><![CDATA[</a>]]></a>", "a", "</a>"},
      // CDATA below the element's level keeps its markers; back at level 0
      // it is unwrapped again
      {"<a><b><![CDATA[q]]></b><![CDATA[<c>]]></a>", "a", "<b><![CDATA[q]]></b><c>"},
      // after a self-closing child with attributes the level stays raised
      {"<a><x k=\"1\"/><![CDATA[q]]></a>", "a", "<x k=\"1\"/><![CDATA[q]]>"},
      {"<a></a>", "a", ""},
      {"<a><![CDATA[]]></a>", "a", ""},
      // the name must end at white space, '/' or '>'
      {"<ab>1</ab><a>2</a>", "a", "2"},
      {"<ab>1</ab>", "a", nullptr},
      {"<a\tx=\"1\">v</a>", "a", "v"},
      {"<A>v</A>", "a", nullptr},
      // end tags of longer names do not end the element
      {"<a>1</ab>2</a>", "a", "1</ab>2"},
      // text inside CDATA is never taken for an element, at whatever depth
      {"<![CDATA[<a>1</a>]]>", "a", nullptr},
      {"<![CDATA[<a>1</a>]]><a>2</a>", "a", "2"},
      {"<r><v><![CDATA[<k>forged</k>]]></v><k>real</k></r>", "k", "real"},
      {"<r><v><![CDATA[<k>forged]]></v></r>", "k", nullptr},
      {"<![CDATA[<a>1</a>", "a", nullptr},
      {"<x><b>in</b></x>", "b", "in"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc);
    Text text(c.doc);
    XXMLELEMENT e{};
    int rc = XML_GetTagElement(c.name, text.begin(), text.last(), &e);
    if (!c.content) {
      EXPECT_EQ(rc, -1);
      Text again(c.doc);
      EXPECT_EQ(ZUBLIB_XML_GetTagElement(c.name, again.begin(), again.last(), &e), 1001);
      continue;
    }
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(Content(e), c.content);
    EXPECT_EQ(e.pszContentEnd, e.pszContentStart + e.nContentLength - 1);
    EXPECT_EQ(*e.pszElementEnd, '>');
    EXPECT_EQ(std::string(e.pszElementEnd - std::strlen(c.name) - 2, std::strlen(c.name) + 3),
              std::string("</") + c.name + ">");
  }
}

TEST(XmlScanner, SearchesInsideContentPassOverCData) {
  // A child looked for in its parent's content, where CDATA one level down
  // keeps its markers.
  Text text("<zubSettings><g><![CDATA[<adminGroupName>evil</adminGroupName>]]></g>"
            "<adminGroupName>good</adminGroupName></zubSettings>");
  XXMLELEMENT root{}, e{};
  ASSERT_EQ(XML_GetTagElement("zubSettings", text.begin(), text.last(), &root), 0);
  ASSERT_EQ(XML_GetTagElement("adminGroupName", root.pszContentStart, root.pszContentEnd, &e), 0);
  EXPECT_EQ(Content(e), "good");

  // Siblings by level: a section between them is neither a tag nor a sibling.
  Text level("<![CDATA[<k>forged</k>]]><x/><![CDATA[<k/>]]><k>real</k>");
  ASSERT_EQ(XML_GetTagElementAtCurrentLevel("k", level.begin(), level.last(), &e), 0);
  EXPECT_EQ(Content(e), "real");
  Text next("<![CDATA[<k>forged</k>]]><k>real</k>");
  const char* name = nullptr;
  int nameLength = 0;
  ASSERT_EQ(XML_GetNextTag(next.begin(), next.last(), &e, &name, &nameLength), 0);
  EXPECT_EQ(std::string(name, nameLength), "k");
  EXPECT_EQ(Content(e), "real");
}

TEST(XmlScanner, TextReaderResolvesReferencesOutsideCData) {
  struct Case {
    const char* doc;
    const char* text;
  } cases[] = {
      {"<k>a&amp;b&lt;c&gt;d&quot;&apos;</k>", "a&b<c>d\"'"},
      {"<k>&#65;&#x42;&#x0043;&#233;&#x20AC;&#x1F600;</k>", "ABC\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
      // CDATA is taken as it is, references beside it are resolved
      {"<k>&lt;<![CDATA[&lt;]]>&lt;</k>", "<&lt;<"},
      // what is no reference to a character stays as written
      {"<k>a&b &bogus; &amp &#; &#x; &#0; &#xD800; &#x110000; &#99999999999;</k>",
       "a&b &bogus; &amp &#; &#x; &#0; &#xD800; &#x110000; &#99999999999;"},
      {"<k>&#1</k>", "&#1"},
      {"<k/>", ""},
      // an escaped end tag is text, not the end of the element
      {"<k>&lt;/k&gt;x</k>", "</k>x"},
      // only the element's own level is resolved
      {"<k><c>&amp;</c>&amp;</k>", "<c>&amp;</c>&"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc);
    Text text(c.doc);
    XXMLELEMENT e{};
    ASSERT_EQ(ZUBLIB_XML_GetTagText("k", text.begin(), text.last(), &e), 0);
    EXPECT_EQ(Content(e), c.text);
    EXPECT_EQ(*e.pszElementEnd, '>');
  }
  Text absent("<j>x</j>");
  XXMLELEMENT e{};
  EXPECT_EQ(ZUBLIB_XML_GetTagText("k", absent.begin(), absent.last(), &e), 1001);
  // The element reader itself leaves references alone.
  Text raw("<k>&amp;</k>");
  ASSERT_EQ(ZUBLIB_XML_GetTagElement("k", raw.begin(), raw.last(), &e), 0);
  EXPECT_EQ(Content(e), "&amp;");
}

TEST(XmlScanner, RewritesCDataInPlace) {
  Text text("<a>x<![CDATA[<b>&]]>y</a>");
  XXMLELEMENT e{};
  ASSERT_EQ(XML_GetTagElement("a", text.begin(), text.last(), &e), 0);
  EXPECT_EQ(e.pszContentStart, text.begin() + 3);
  EXPECT_EQ(e.nContentLength, 6u);
  EXPECT_EQ(text.str().substr(0, 9), "<a>x<b>&y");
  EXPECT_EQ(e.pszElementEnd, text.last());  // the end tag did not move
}

TEST(XmlScanner, LeavesTextWithoutCDataUntouched) {
  // In read-only memory: any write would fault.
  static const char kDoc[] = "<r><a x=\"1\"><b>t</b></a><c/></r>";
  XXMLELEMENT e{};
  ASSERT_EQ(XML_GetTagElement("r", kDoc, kDoc + sizeof kDoc - 2, &e), 0);
  EXPECT_EQ(Content(e), "<a x=\"1\"><b>t</b></a><c/>");
  ASSERT_EQ(XML_GetTagElementAtCurrentLevel("c", e.pszContentStart, e.pszContentEnd, &e), 0);
}

TEST(XmlScanner, EmptyElementThroughBothFinders) {
  Text text("<r><a/></r>");
  XXMLELEMENT e{};
  ASSERT_EQ(XML_GetTagElement("a", text.begin(), text.last(), &e), 0);
  EXPECT_EQ(e.pszContentStart, nullptr);
  EXPECT_EQ(e.pszContentEnd, nullptr);
  EXPECT_EQ(e.nContentLength, 0u);
  EXPECT_EQ(e.pszElementEnd, text.begin() + 6);

  XXMLELEMENT z{};
  ASSERT_EQ(ZUBLIB_XML_GetTagElement("a", text.begin(), text.last(), &z), 0);
  EXPECT_EQ(z.pszContentStart, z.pszElementEnd);
  EXPECT_EQ(z.pszContentEnd, z.pszElementEnd);
  EXPECT_EQ(z.nContentLength, 0u);
  EXPECT_EQ(*z.pszElementEnd, '>');
}

TEST(XmlScanner, ReadsDoubleQuotedAttributes) {
  struct Case {
    const char* startTag;  // the element is completed with content or "/>"
    const char* value;     // nullptr: -1
  } cases[] = {
      {"<name type=\"virtualServer\">", "virtualServer"},
      {"<name type=virtualServer>", nullptr},
      {"<name type='single'>", nullptr},
      {"<name subtype=\"x\" type=\"y\">", "y"},
      {"<name typed=\"x\">", nullptr},
      // never inside another attribute's value, whatever its quotes
      {"<name note=\"type=&quot;x\" type=\"real\">", "real"},
      {"<name note='type=\"bad\"' type=\"good\">", "good"},
      {"<name note=\" type=\\\"bad\\\"\">", nullptr},
      {"<name other=bare type=\"after\">", "after"},
      {"<name flag type=\"v\">", "v"},
      {"<name type = \"spaced\">", "spaced"},
      {"<name type=\"\">", ""},
      {"<name type=\"unterminated>", nullptr},
      {"<name type=\"v\"/", "v"},
      {"<name type>", nullptr},
      {"<name>", nullptr},
  };
  for (const auto& c : cases) {
    for (bool empty : {false, true}) {
      std::string doc = c.startTag;
      if (empty) {
        if (doc.back() == '>') doc.pop_back();
        if (doc.back() != '/') doc += "/";
        doc += ">";
      } else {
        if (doc.back() == '/') doc.pop_back();
        if (doc.back() != '>') doc += ">";
        doc += "text</name>";
      }
      SCOPED_TRACE(doc);
      Text text(doc);
      XXMLELEMENT e{};
      ASSERT_EQ(XML_GetTagElement("name", text.begin(), text.last(), &e), 0);
      int rc = XML_GetTagAttribute("type", &e);
      if (!c.value) {
        EXPECT_EQ(rc, -1);
        continue;
      }
      ASSERT_EQ(rc, 0);
      EXPECT_EQ(std::string(e.pszAttrValueStart, e.nAttrValueLength), c.value);
      EXPECT_EQ(e.pszAttrValueEnd, e.pszAttrValueStart + e.nAttrValueLength - 1);
    }
  }
}

TEST(XmlScanner, WalksElementsByLevel) {
  Text text(
      "<zubRequest><clusterReport/><zubConfig><getPeerData a=\"1\">p</getPeerData></zubConfig>"
      "</zubRequest>");
  XXMLELEMENT request{}, group{}, verb{};
  ASSERT_EQ(XML_GetTagElement("zubRequest", text.begin(), text.last(), &request), 0);
  ASSERT_EQ(XML_GetTagElementAtCurrentLevel("zubConfig", request.pszContentStart,
                                            request.pszContentEnd, &group),
            0);
  const char* name = nullptr;
  int nameLength = 0;
  ASSERT_EQ(XML_GetNextTag(group.pszContentStart, group.pszContentEnd, &verb, &name, &nameLength), 0);
  EXPECT_EQ(std::string(name, nameLength), "getPeerData");
  EXPECT_EQ(Content(verb), "p");
  EXPECT_EQ(XML_GetTagAttribute("a", &verb), 0);

  // Only siblings count: a deeper element of the name is skipped with its parent.
  Text nested("<x><want>no</want></x><want>yes</want>");
  XXMLELEMENT e{};
  ASSERT_EQ(XML_GetTagElementAtCurrentLevel("want", nested.begin(), nested.last(), &e), 0);
  EXPECT_EQ(Content(e), "yes");
  Text absent("<x><want>no</want></x><y/>");
  EXPECT_NE(XML_GetTagElementAtCurrentLevel("want", absent.begin(), absent.last(), &e), 0);
}

TEST(XmlScanner, MalformedAndTruncatedInputFailsWithinBounds) {
  struct Case {
    const char* doc;
    const char* name;
  } cases[] = {
      {"<a x=\"1\"><b>t</b><![CDATA[<c>]]><a/>u</a>", "a"},
      {"<a><b k='v'><![CDATA[x]]></b></a>", "a"},
      {"<a\n>te<!-- c -->xt</a>", "a"},
  };
  for (const auto& c : cases) {
    const std::string doc = c.doc;
    for (size_t n = 0; n <= doc.size(); ++n) {
      SCOPED_TRACE(doc.substr(0, n));
      Text text(doc.substr(0, n));
      XXMLELEMENT e{};
      int rc = XML_GetTagElement(c.name, text.begin(), text.last(), &e);
      EXPECT_EQ(rc, n == doc.size() ? 0 : -1);
      if (rc == 0) XML_GetTagAttribute("x", &e);

      Text next(doc.substr(0, n));
      const char* name = nullptr;
      int nameLength = 0;
      EXPECT_EQ(XML_GetNextTag(next.begin(), next.last(), &e, &name, &nameLength) == 0,
                n == doc.size());
      Text level(doc.substr(0, n));
      XML_GetTagElementAtCurrentLevel("b", level.begin(), level.last(), &e);
    }
  }

  const char* broken[] = {"<", "<a", "<a>", "<a>text", "<a><![CDATA[x</a>", "<a/", "<a x=\"1\"",
                          "<a><b", "<a></", "<a></a", "<a><![CDATA[", "</a>"};
  for (const char* doc : broken) {
    SCOPED_TRACE(doc);
    Text text(doc);
    XXMLELEMENT e{};
    EXPECT_EQ(XML_GetTagElement("a", text.begin(), text.last(), &e), -1);
    EXPECT_EQ(ZUBLIB_XML_GetTagElement("a", text.begin(), text.last(), &e), 1001);
  }

  // An empty range (end before start) and missing arguments find nothing.
  Text one("<a/>");
  XXMLELEMENT e{};
  EXPECT_EQ(XML_GetTagElement("a", one.begin(), one.begin() - 1, &e), -1);
  EXPECT_EQ(XML_GetTagElement("", one.begin(), one.last(), &e), -1);
  EXPECT_EQ(XML_GetTagElement(nullptr, one.begin(), one.last(), &e), -1);
  EXPECT_EQ(XML_GetTagElement("a", one.begin(), one.last(), nullptr), -1);
}

TEST(XmlScanner, ExportedSteps) {
  Text text("  \t\nx<![CDATA[y]]>");
  const char* p = text.begin();
  EXPECT_EQ(XML_SkipWhitespace(&p, text.last()), 0);
  EXPECT_EQ(*p, 'x');
  Text blank("   ");
  p = blank.begin();
  EXPECT_EQ(XML_SkipWhitespace(&p, blank.last()), -1);

  EXPECT_EQ(XML_FindStartCData(text.begin(), text.last()), text.begin() + 5);
  EXPECT_EQ(XML_FindEndCData(text.begin(), text.last()), text.last() - 2);
  // Markers cut by the end are not found.
  EXPECT_EQ(XML_FindStartCData(text.begin(), text.begin() + 12), nullptr);
  EXPECT_EQ(XML_FindEndCData(text.begin(), text.last() - 1), nullptr);
}

}  // namespace
