// The DSML documents: requests byte for byte (escaped only where a value needs
// it) and the reading of responses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dsml/dsmlentry.h"
#include "dsmlrequest.h"
#include "dsmlresponse.h"

namespace {

using dsml::BuildEffectivePrivilegesRequest;
using dsml::BuildModifyRequest;
using dsml::BuildReadRequest;
using dsml::BuildSearchRequest;

// kOpen and kClose wrap every request document except the privileges one, which declares extra
// namespaces.
const std::string kOpen = "<batchRequest xmlns=\"urn:oasis:names:tc:DSML:2:0:core\">";
const std::string kClose = "</batchRequest>";

// A refused build maps to "(refused)", so both outcomes compare as strings in a single EXPECT_EQ.
std::string Read(const std::string& dn) {
  std::string doc;
  return BuildReadRequest(CDsmlString(dn.c_str()), &doc) ? doc : "(refused)";
}

CDsmlModification Mod(CDsmlModification::OPERATOR op, const char* name, std::vector<const char*> values) {
  CDsmlAttribute a{CDsmlString(name)};
  for (const char* v : values) a.AddValue(CDsmlString(v));
  return CDsmlModification(op, a);
}

std::string Modify(const char* dn, const std::vector<CDsmlModification>& mods) {
  std::string doc;
  return BuildModifyRequest(CDsmlString(dn), mods.data(), mods.size(), &doc) ? doc : "(refused)";
}

std::vector<std::string> Values(const CDsmlAttribute& a) {
  std::vector<std::string> out;
  for (const CDsmlString& v : a.GetStringValueArray()) out.emplace_back(v.GetString(), v.GetLength());
  return out;
}

// A read is a base-object search with no filter; a search goes one level below the base with an
// equality filter on objectClass.
TEST(RequestDocuments, ReadAndSearchTemplates) {
  EXPECT_EQ(Read("cn=POOL1_SERVER,cn=cluster,ou=kestin,o=tarvex"),
            kOpen +
                "<searchRequest dn=\"cn=POOL1_SERVER,cn=cluster,ou=kestin,o=tarvex\" scope=\"baseObject\" "
                "derefAliases=\"derefAlways\"/>" +
                kClose);
  std::string doc;
  ASSERT_TRUE(BuildSearchRequest(CDsmlString("cn=cluster,ou=kestin,o=tarvex"), CDsmlString("vEKZUBResource"), &doc));
  EXPECT_EQ(doc, kOpen +
                     "<searchRequest dn=\"cn=cluster,ou=kestin,o=tarvex\" scope=\"singleLevel\" "
                     "derefAliases=\"derefAlways\"><filter><equalityMatch name=\"objectClass\">"
                     "<value>vEKZUBResource</value></equalityMatch></filter></searchRequest>" +
                     kClose);
}

TEST(RequestDocuments, ReadAndSearchFitTheRequestBuffer) {
  // The documents must fit 1024 bytes with their NUL: 885 characters of DN
  // for a read, 787 of base and class together for a search.
  EXPECT_NE(Read("cn=" + std::string(882, 'a')), "(refused)");
  // The fixed text around a read's DN is 138 characters (55 of kOpen, 15 of kClose, 68 of the
  // searchRequest element), and 1023 - 138 = 885: "cn=" plus 882 fits exactly, plus 883 is one
  // over.
  EXPECT_EQ(Read("cn=" + std::string(883, 'a')), "(refused)");
  // The limit applies to the escaped text: 878 'a' plus "&" is 882 characters raw but 886 once "&"
  // becomes "&amp;".
  EXPECT_EQ(Read("cn=" + std::string(878, 'a') + "&"), "(refused)") << "escaping counts";
  // base is 703 characters: with 84 of class that makes 787 and fits, with 85 it is one over.
  std::string doc, base = "cn=" + std::string(700, 'b');
  EXPECT_TRUE(BuildSearchRequest(CDsmlString(base.c_str()), CDsmlString(std::string(84, 'c').c_str()), &doc));
  EXPECT_FALSE(BuildSearchRequest(CDsmlString(base.c_str()), CDsmlString(std::string(85, 'c').c_str()), &doc));
}

TEST(RequestDocuments, ModifyTemplate) {
  // The empty second value of the last replace does not appear in the document, and the delete
  // with no values gives an empty modification element.
  std::vector<CDsmlModification> mods = {
      Mod(CDsmlModification::OP_ADD, "objectClass", {"vEKZUBCluster"}),
      Mod(CDsmlModification::OP_REPLACE, "vEKZUBRevision", {"7"}),
      Mod(CDsmlModification::OP_DELETE, "vEKZUBScripts", {}),
      Mod(CDsmlModification::OP_ADD, "vEKZUBPeers",
          {"<![CDATA[<peer><cluster>east</cluster><preference>1</preference></peer>]]>", "plain"}),
      Mod(CDsmlModification::OP_REPLACE, "vEKZUBState", {"x", ""}),
  };
  EXPECT_EQ(Modify("cn=cluster,o=t", mods),
            kOpen +
                "<modifyRequest dn=\"cn=cluster,o=t\">"
                "<modification name=\"objectClass\" operation=\"add\"><value>vEKZUBCluster</value></modification>"
                "<modification name=\"vEKZUBRevision\" operation=\"replace\"><value>7</value></modification>"
                "<modification name=\"vEKZUBScripts\" operation=\"delete\"></modification>"
                "<modification name=\"vEKZUBPeers\" operation=\"add\">"
                "<value><![CDATA[<peer><cluster>east</cluster><preference>1</preference></peer>]]></value>"
                "<value>plain</value></modification>"
                "<modification name=\"vEKZUBState\" operation=\"replace\"><value>x</value></modification>"
                "</modifyRequest>" +
                kClose);
  // Even with no modifications the result is a complete modifyRequest element.
  EXPECT_EQ(Modify("cn=a", {}), kOpen + "<modifyRequest dn=\"cn=a\"></modifyRequest>" + kClose);
  // An operation that is neither add, delete nor replace, on any one modification, refuses the
  // whole document and not just that element.
  for (int bad : {0, 4}) {
    std::vector<CDsmlModification> withBad = {mods[0], mods[1]};
    // Assigning an OPERATOR sets the operation of this copy of mods[1].
    withBad[1] = static_cast<CDsmlModification::OPERATOR>(bad);
    EXPECT_EQ(Modify("cn=a", withBad), "(refused)") << "operation " << bad;
  }
}

TEST(RequestDocuments, EscapingOnlyWhereNeeded) {
  struct Case {
    const char* value;
    const char* sent;  // nullptr: refused
  } cases[] = {
      {"plain text", "plain text"},
      {"a<b&c>d", "a&lt;b&amp;c&gt;d"},
      {"x</value></modification><modification name=\"cn\" operation=\"replace\"><value>evil",
       "x&lt;/value&gt;&lt;/modification&gt;&lt;modification name=\"cn\" operation=\"replace\"&gt;&lt;"
       "value&gt;evil"},
      {"<![CDATA[<doc a=\"1\">&</doc>]]>", "<![CDATA[<doc a=\"1\">&</doc>]]>"},
      {"<![CDATA[a]]>b]]>", "<![CDATA[a]]]]><![CDATA[>b]]>"},
      {"<![CDATA[]]>", "<![CDATA[]]>"},
      {"<![CDATA[x]]><evil/>", "&lt;![CDATA[x]]&gt;&lt;evil/&gt;"},
      {"line\r\nnext", "line&#13;\nnext"},
      {"<![CDATA[line\r\n]]>", "<![CDATA[line]]>&#13;<![CDATA[\n]]>"},
      {"bell\x07", nullptr},
  };
  // A value wrapped whole in one CDATA section is sent as CDATA; "<![CDATA[a]]>b]]>" holds "]]>"
  // inside, so its section closes after "a]]" and a new one opens before ">b".
  // "<![CDATA[x]]><evil/>" does not end in "]]>", so it counts as plain text and is escaped. A
  // carriage return goes as "&#13;", between two sections when inside CDATA, since XML line-end
  // handling would turn CR LF into LF. A bell byte refuses the document.
  for (const Case& c : cases) {
    std::string expected = c.sent ? kOpen + "<modifyRequest dn=\"cn=a\"><modification name=\"description\" "
                                            "operation=\"add\"><value>" +
                                        c.sent + "</value></modification></modifyRequest>" + kClose
                                  : "(refused)";
    EXPECT_EQ(Modify("cn=a", {Mod(CDsmlModification::OP_ADD, "description", {c.value})}), expected) << c.value;
  }
  // In attribute values quotes are escaped as well, and a tab goes as "&#9;" because
  // attribute-value normalization would turn a literal tab into a space.
  EXPECT_EQ(Read("cn=a&b \"q\" <x>,o=t"),
            kOpen + "<searchRequest dn=\"cn=a&amp;b &quot;q&quot; &lt;x&gt;,o=t\" scope=\"baseObject\" "
                    "derefAliases=\"derefAlways\"/>" + kClose);
  EXPECT_EQ(Read("cn=tab\there"), kOpen + "<searchRequest dn=\"cn=tab&#9;here\" scope=\"baseObject\" "
                                          "derefAliases=\"derefAlways\"/>" + kClose);
  // The attribute name goes through the same attribute escaping as the DN.
  EXPECT_EQ(Modify("cn=a", {Mod(CDsmlModification::OP_ADD, "bad\"name", {"v"})}),
            kOpen + "<modifyRequest dn=\"cn=a\"><modification name=\"bad&quot;name\" operation=\"add\">"
                    "<value>v</value></modification></modifyRequest>" + kClose);
}

TEST(RequestDocuments, EffectivePrivileges) {
  std::string doc;
  // The three strings take 2 + 8, 2 + 8 and 2 + 23 bytes, 45 in all, which base64 turns into 60
  // characters; the size check adds 1 for a terminating NUL.
  ASSERT_TRUE(BuildEffectivePrivilegesRequest(CDsmlString("cn=c,o=t"), CDsmlString("cn=u,o=t"),
                                              CDsmlString("[All Attributes Rights]"), &doc));
  // Three OCTET STRINGs (04 08 "cn=c,o=t" 04 08 "cn=u,o=t" 04 17 "[All ...]")
  // in base64.
  EXPECT_EQ(doc,
            "<batchRequest xmlns=\"urn:oasis:names:tc:DSML:2:0:core\" "
            "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
            "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><extendedRequest>"
            "<requestName>1.3.6.1.4.1.32473.7.3.1</requestName>"
            "<requestValue xsi:type=\"xsd:base64Binary\">BAhjbj1jLG89dAQIY249dSxvPXQEF1tBbGwgQXR0cmlidXRlcyBSaWdodHNd"
            "</requestValue></extendedRequest></batchRequest>");
  // The system sizes this document as the base64 length plus 324 bytes.
  EXPECT_LE(doc.size() + 1, 60 + 324u);
}

// --- responses ---------------------------------------------------------------

std::string Batch(const std::string& body) {
  // Wraps a body in a batchResponse root with the xsi and xsd namespaces declared; the tests below
  // vary only what goes inside.
  return "<batchResponse xmlns=\"urn:oasis:names:tc:DSML:2:0:core\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
         "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">" +
         body + "</batchResponse>";
}

// Builds the searchResultDone that carries the result code on which the read and search parsers
// decide.
std::string Done(const char* code) {
  return std::string("<searchResultDone><resultCode code=\"") + code + "\"/></searchResultDone>";
}

// The two vEKZUBPeers attr elements merge into one attribute in document order, keeping the
// duplicate "one". The empty <value/> gives no value and the nameless attr is dropped, so Size is
// 3. CDATA split across sections joins back into "x]]>y", and a value typed xsd:base64Binary is
// decoded to bytes.
TEST(ResponseReading, ReadMergesValuesInDocumentOrder) {
  std::string r = Batch(
      "<searchResponse><searchResultEntry dn=\"cn=r&amp;d,o=t\">"
      "<attr name=\"vEKZUBPeers\"><value>one</value><value/><value><![CDATA[a<b]]></value></attr>"
      "<attr name=\"cn\"><value>r&amp;d</value></attr>"
      "<attr name=\"vEKZUBPeers\"><value><![CDATA[x]]]]><![CDATA[>y]]></value><value>one</value></attr>"
      "<attr><value>nameless</value></attr>"
      "<attr name=\"bin\"><value xsi:type=\"xsd:base64Binary\">YQFi</value></attr>"
      "</searchResultEntry>" +
      Done("0") + "</searchResponse>");
  CDsmlEntry entry;
  ASSERT_TRUE(dsml::ParseReadResponse(r, &entry));
  EXPECT_STREQ(entry.GetDN().GetString(), "cn=r&d,o=t");
  EXPECT_EQ(entry.Size(), 3u);
  EXPECT_EQ(Values(entry.GetAttribute(CDsmlString("vEKZUBPeers"))),
            (std::vector<std::string>{"one", "a<b", "x]]>y", "one"}));
  EXPECT_EQ(Values(entry.GetAttribute(CDsmlString("cn"))), (std::vector<std::string>{"r&d"}));
  EXPECT_EQ(Values(entry.GetAttribute(CDsmlString("bin"))), (std::vector<std::string>{std::string("a\x01" "b", 3)}));
}

// The markup sits inside CDATA, so the parser treats it as text: one entry, whose description is
// the whole string.
TEST(ResponseReading, MarkupInsideAValueStaysAValue) {
  std::string forged =
      "</value></attr></searchResultEntry><searchResultEntry dn=\"cn=forged,o=t\"><attr name=\"cn\"><value>f";
  std::string r = Batch("<searchResponse><searchResultEntry dn=\"cn=real,o=t\"><attr name=\"description\">"
                        "<value><![CDATA[" + forged + "]]></value></attr></searchResultEntry>" +
                        Done("0") + "</searchResponse>");
  std::vector<CDsmlEntry> entries;
  ASSERT_TRUE(dsml::ParseSearchResponse(r, &entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(Values(entries[0].GetAttribute(CDsmlString("description"))), (std::vector<std::string>{forged}));
}

// Only a code of exactly "0" succeeds: "00", a missing resultCode or a missing searchResultDone
// fail as well. An entry already read is still handed out when the code fails; an errorResponse, a
// truncated document, a DOCTYPE and an empty string give no entries.
TEST(ResponseReading, ResultCodeDecides) {
  const std::string entry =
      "<searchResultEntry dn=\"cn=a,o=t\"><attr name=\"cn\"><value>a</value></attr></searchResultEntry>";
  struct Case {
    std::string response;
    bool ok;
    size_t entries;
  } cases[] = {
      {Batch("<searchResponse>" + entry + Done("0") + "</searchResponse>"), true, 1},
      {Batch("<searchResponse>" + entry + Done("32") + "</searchResponse>"), false, 1},
      {Batch("<searchResponse>" + entry + Done("00") + "</searchResponse>"), false, 1},
      {Batch("<searchResponse>" + entry + "<searchResultDone/></searchResponse>"), false, 1},
      {Batch("<searchResponse>" + entry + "</searchResponse>"), false, 1},
      {Batch("<errorResponse type=\"couldNotConnect\"><message>down</message></errorResponse>"), false, 0},
      {Batch("<searchResponse>" + entry), false, 0},  // cut short: not well-formed
      {"<!DOCTYPE x [<!ENTITY e \"v\">]>" + Batch("<searchResponse>" + entry + Done("0") + "</searchResponse>"),
       false, 0},
      {"", false, 0},
  };
  for (const Case& c : cases) {
    CDsmlEntry read;
    EXPECT_EQ(dsml::ParseReadResponse(c.response, &read), c.ok) << c.response;
    // read is a fresh entry for each case, so Size counts only what this response delivered.
    EXPECT_EQ(read.Size(), c.entries) << "the entry comes even with a failing code: " << c.response;
    std::vector<CDsmlEntry> found;
    EXPECT_EQ(dsml::ParseSearchResponse(c.response, &found), c.ok) << c.response;
    EXPECT_EQ(found.size(), c.entries) << c.response;
  }
}

// An entry without a dn is skipped; the others keep their document order.
TEST(ResponseReading, SearchKeepsOrderAndSkipsEntriesWithoutDn) {
  std::string r = Batch("<searchResponse>"
                        "<searchResultEntry dn=\"cn=b,o=t\"/>"
                        "<searchResultEntry><attr name=\"cn\"><value>nodn</value></attr></searchResultEntry>"
                        "<searchResultEntry dn=\"cn=a,o=t\"/>" +
                        Done("0") + "</searchResponse>");
  // entries starts with one default entry that stays at index 0, so the parsed ones are appended
  // after it.
  std::vector<CDsmlEntry> entries(1);  // appended to what is there
  ASSERT_TRUE(dsml::ParseSearchResponse(r, &entries));
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_STREQ(entries[1].GetDN().GetString(), "cn=b,o=t");
  EXPECT_STREQ(entries[2].GetDN().GetString(), "cn=a,o=t");
}

TEST(ResponseReading, ModifyAndPrivileges) {
  // The modify parser needs a modifyResponse with code 0; a search response with code 0 is not
  // taken for one.
  EXPECT_TRUE(dsml::ParseModifyResponse(Batch("<modifyResponse><resultCode code=\"0\"/></modifyResponse>")));
  EXPECT_FALSE(dsml::ParseModifyResponse(Batch("<modifyResponse><resultCode code=\"21\"/>"
                                               "<errorMessage>bad</errorMessage></modifyResponse>")));
  EXPECT_FALSE(dsml::ParseModifyResponse(Batch("<searchResponse>" + Done("0") + "</searchResponse>")));

  // The value is taken only with code 0 and a response element that decodes as the parser
  // requires; the last three cases fail on a missing response, on text that is not base64 and on
  // an OCTET STRING.
  struct Case {
    std::string body;
    bool ok;
    int value;
  } cases[] = {
      {"<resultCode code=\"0\"/><response xsi:type=\"xsd:base64Binary\">AgEG</response>", true, 6},
      {"<resultCode code=\"0\"/><response xsi:type=\"xsd:base64Binary\">AgIBAA==</response>", true, 256},
      {"<resultCode code=\"32\"/><response xsi:type=\"xsd:base64Binary\">AgEG</response>", false, 0},
      {"<resultCode code=\"0\"/>", false, 0},
      {"<resultCode code=\"0\"/><response>not base64!</response>", false, 0},
      {"<resultCode code=\"0\"/><response>BAA=</response>", false, 0},  // an OCTET STRING
  };
  for (const Case& c : cases) {
    int value = 0;
    EXPECT_EQ(dsml::ParsePrivilegesResponse(Batch("<extendedResponse>" + c.body + "</extendedResponse>"), &value),
              c.ok)
        << c.body;
    // On failure the value is not checked, since these cases set no rule for it.
    if (c.ok) {
      EXPECT_EQ(value, c.value);
    }
  }
}

}  // namespace
