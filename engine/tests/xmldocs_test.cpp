// The engine's XML documents: each writer's text, each reader on it and on
// hand-written and malformed documents, and values holding markup.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "zub/zuberror.h"
#include "zub/zubproc.h"
#include "zub/zubrecordops.h"
#include "zubeng/xmldocs.h"
#include "zubtest/zubtest.h"

namespace {

// Text that XML would otherwise take for markup, CDATA's end included.
const char kMarkup[] = "a<b>&c\"d']]>e";
// The form the writers give element text: <, > and & become entities while both quote marks stay
// as they are, and the CDATA end mark loses its meaning once its > is escaped.
const char kMarkupEscaped[] = "a&lt;b&gt;&amp;c\"d']]&gt;e";

// Copies text into a buffer from the library's allocator, the same one the script test releases
// with ZUBLIB_Free before replacing a field. A null text stays null, so a field can be left unset.
char* Dup(const char* text) {
  if (!text) return nullptr;
  char* p = static_cast<char*>(ZUBLIB_Alloc(strlen(text) + 1));
  strcpy(p, text);
  return p;
}

// Maps null to an empty string, so the comparisons below treat an absent text field and an empty
// one as equal. For example, a script with no description matches its read-back copy, whose
// document carried an empty description element.
std::string Str(const char* text) { return text ? text : ""; }

// A copy of a field: list pointers of the packed records may sit at
// addresses that are only 4-aligned, where gtest must not bind a reference.
template <class T>
T Val(T value) {
  return value;
}

// Takes a string returned by a writer, copies it and releases it with free(). A null result
// becomes "<null>", so a writer that made no document shows up in the failed expectation instead
// of crashing the string construction.
std::string Owned(char* text) {
  std::string s = text ? text : "<null>";
  free(text);
  return s;
}

// Deleters for the unique_ptr aliases below, each handing the record to its matching library free
// function. The transformation, script and cluster ones pass 1 as the second argument.
struct FreeMonitor {
  void operator()(_XZUBMONITOR* p) const { ZUBLIB_FreeMonitor(p); }
};
struct FreeRule {
  void operator()(_XZUBRULE* p) const { ZUBLIB_FreeRule(p); }
};
struct FreeXform {
  void operator()(_XZUBXFORM* p) const { ZUBLIB_FreeXform(p, 1); }
};
struct FreeScript {
  void operator()(_XZUBSCRIPTDATA* p) const { ZUBLIB_FreeScriptData(p, 1); }
};
struct FreeCluster {
  void operator()(_XZUBCLUSTER* p) const { ZUBLIB_FreeCluster(p, 1); }
};
using Monitor = std::unique_ptr<_XZUBMONITOR, FreeMonitor>;
using Rule = std::unique_ptr<_XZUBRULE, FreeRule>;
using Xform = std::unique_ptr<_XZUBXFORM, FreeXform>;
using Script = std::unique_ptr<_XZUBSCRIPTDATA, FreeScript>;
using Cluster = std::unique_ptr<_XZUBCLUSTER, FreeCluster>;

// True only when a captured line matches the text exactly and was logged at LOG_ERR; the same text
// at another priority does not count. The tests use it both to require a line and to require its
// absence.
bool Logged(const zubtest::LogCapture& log, const std::string& line) {
  for (const auto& l : log.lines())
    if (l.text == line && l.priority == LOG_ERR) return true;
  return false;
}

// ---- Monitors ----

Monitor MakeMonitor(uint32_t flags, const char* name, const char* params, std::vector<const char*> clusters) {
  // Fills a freshly allocated monitor. The counts 3, 10 and 30 are what the expected document
  // texts show.
  Monitor m(ZUBLIB_AllocMonitor());
  m->dwFlags = flags;
  strcpy(m->szName, name);
  m->pszParams = Dup(params);
  // Cluster names go into the fixed slots in order and unused slots keep what allocation left. The
  // caller must pass no more names than ExpectSameMonitor's four slots, each short enough for its
  // slot.
  for (size_t i = 0; i < clusters.size(); ++i) strcpy(m->aszClusters[i], clusters[i]);
  m->dwIndicationMax = 3;
  m->dwLooksAlive = 10;
  m->dwIsAlive = 30;
  return m;
}

// Compares only what a monitor document carries, not the list link, so it also works on a monitor
// that sits inside a cluster's list.
void ExpectSameMonitor(const _XZUBMONITOR& a, const _XZUBMONITOR& b) {
  EXPECT_EQ(a.dwFlags, b.dwFlags);
  EXPECT_STREQ(a.szName, b.szName);
  EXPECT_EQ(Str(a.pszParams), Str(b.pszParams));
  for (int i = 0; i < 4; ++i) EXPECT_STREQ(a.aszClusters[i], b.aszClusters[i]) << i;
  EXPECT_EQ(a.dwIndicationMax, b.dwIndicationMax);
  EXPECT_EQ(a.dwLooksAlive, b.dwLooksAlive);
  EXPECT_EQ(a.dwIsAlive, b.dwIsAlive);
}

TEST(MonitorDocument, WritesEscapedTextAndReadsItBack) {
  Monitor m = MakeMonitor(0x07, "nodeshare", kMarkup, {"east", "we<st"});
  // With 0 the writer puts plain quotes around attribute values; with 1 each attribute quote gets
  // a backslash in front, as the prefix check below shows.
  std::string text = Owned(ZUBLIB_MonitorToXML(m.get(), 0));
  EXPECT_EQ(text, std::string("<monitor enabled=\"true\" platform=\"all\"><name>nodeshare</name><parameter>") +
                      kMarkupEscaped +
                      "</parameter><clusters><cluster>east</cluster><cluster>we&lt;st</cluster></clusters>"
                      "<indicationMax>3</indicationMax><looksAlive>10</looksAlive><isAlive>30</isAlive></monitor>");
  // The length function reports the written size exactly for both forms. Here the quoted form is 4
  // characters longer, one backslash for each quote of enabled="true" and platform="all".
  EXPECT_EQ(ZUBLIB_MonitorXMLLength(m.get(), 0), text.size());
  std::string quoted = Owned(ZUBLIB_MonitorToXML(m.get(), 1));
  // rfind from position 0 is a prefix test: it returns 0 only when the text starts with the given
  // head.
  EXPECT_EQ(quoted.rfind("<monitor enabled=\\\"true\\\" platform=\\\"all\\\"><name>", 0), 0u) << quoted;
  EXPECT_EQ(ZUBLIB_MonitorXMLLength(m.get(), 1), quoted.size());

  // Every platform setting, and the stored (wrapped) form, read back alike.
  struct {
    // The cases show how the flags are written: bit 0 gives enabled, bit 1 alone gives linux, bit
    // 2 alone gives borvane, both give all, and neither writes no platform attribute at all.
    uint32_t flags;
    const char* head;
  } cases[] = {{0x07, "<monitor enabled=\"true\" platform=\"all\">"},
               {0x00, "<monitor enabled=\"false\">"},
               {0x03, "<monitor enabled=\"true\" platform=\"linux\">"},
               {0x04, "<monitor enabled=\"false\" platform=\"borvane\">"}};
  for (const auto& c : cases) {
    m->dwFlags = c.flags;
    text = Owned(ZUBLIB_MonitorToXML(m.get(), 0));
    EXPECT_EQ(text.rfind(c.head, 0), 0u) << text;
    // Each written text is read both as it is and in its CDATA-wrapped stored form, and both must
    // give back every field.
    for (const std::string& form : {text, ZUBENG_CdataWrap(text)}) {
      Monitor back(ZUBLIB_AllocMonitor());
      // ASSERT stops the whole test at the first refused form, so later cases are not checked
      // against a record the reader left half filled.
      ASSERT_EQ(ZUBLIB_ParseMonitorXML(form.c_str(), back.get()), 0u) << form;
      ExpectSameMonitor(*back, *m);
    }
  }

  // No parameter and no clusters.
  Monitor bare = MakeMonitor(0x01, "nodetally", nullptr, {});
  // A monitor without parameter or clusters still gets both elements, written empty.
  text = Owned(ZUBLIB_MonitorToXML(bare.get(), 0));
  EXPECT_NE(text.find("<parameter></parameter><clusters></clusters>"), std::string::npos) << text;
  Monitor back(ZUBLIB_AllocMonitor());
  ASSERT_EQ(ZUBLIB_ParseMonitorXML(text.c_str(), back.get()), 0u);
  ExpectSameMonitor(*back, *bare);
  // Str would treat null and empty alike, so this checks the raw pointer: an empty parameter
  // element reads back as no parameter.
  EXPECT_EQ(back->pszParams, nullptr);

  // A text that XML cannot carry makes no document.
  Monitor control = MakeMonitor(0x01, "bell\x07", nullptr, {});
  // The raw pointer is checked rather than going through Owned, because a name holding a control
  // character gives no document at all and a length of 0.
  EXPECT_EQ(ZUBLIB_MonitorToXML(control.get(), 0), nullptr);
  EXPECT_EQ(ZUBLIB_MonitorXMLLength(control.get(), 0), 0u);
}

TEST(MonitorDocument, RefusesUnknownAndOversizedContent) {
  // 129 characters are too many for a name or a cluster name; the readers answer
  // ERR_INVALID_PARAMETER rather than ERR_INVALID_XML.
  const std::string longName(129, 'n');
  struct {
    std::string text;
    uint32_t expect;
    // Tells whether the reader logs its general parse error. That happens only for text that is
    // not well-formed XML: unclosed or mismatched tags, a bare &, or empty text. Content the
    // reader refuses, such as an unknown platform, attribute or element, loose text or a fifth
    // cluster, fails without that line.
    bool parseError;
  } cases[] = {
      {"<monitor platform=\"all\"><name>m</name></monitor>", 0, false},
      {"<monitor platform=\"mac\"/>", ERR_INVALID_XML, false},
      {"<monitor colour=\"red\"/>", ERR_INVALID_XML, false},
      {"<monitor><name>" + longName + "</name></monitor>", ERR_INVALID_PARAMETER, false},
      {"<monitor><clusters><cluster>" + longName + "</cluster></clusters></monitor>", ERR_INVALID_PARAMETER, false},
      {"<monitor><clusters><cluster>1</cluster><cluster>2</cluster><cluster>3</cluster><cluster>4</cluster>"
       "<cluster>5</cluster></clusters></monitor>",
       ERR_INVALID_XML, false},
      {"<monitor><owner>me</owner></monitor>", ERR_INVALID_XML, false},
      {"<monitor>loose text<name>m</name></monitor>", ERR_INVALID_XML, false},
      {"<monitor><name>m</name>", ERR_INVALID_XML, true},
      {"<monitor><name>m</nam></monitor>", ERR_INVALID_XML, true},
      {"<monitor><name>a & b</name></monitor>", ERR_INVALID_XML, true},
      {"", ERR_INVALID_XML, true},
  };
  for (const auto& c : cases) {
    // A fresh capture for each case, so Logged sees only the lines of that case.
    zubtest::LogCapture log;
    Monitor m(ZUBLIB_AllocMonitor());
    EXPECT_EQ(ZUBLIB_ParseMonitorXML(c.text.c_str(), m.get()), c.expect) << c.text;
    EXPECT_EQ(Logged(log, "XmlTools(890.r862): Error parsing monitor xml"), c.parseError) << c.text;
  }
  Monitor m(ZUBLIB_AllocMonitor());
  // The document has no name and no enabled attribute, yet it is accepted and the flags come out
  // as 0x07. A missing enabled attribute therefore reads as enabled.
  ASSERT_EQ(ZUBLIB_ParseMonitorXML("<monitor platform=\"all\"/>", m.get()), 0u);
  EXPECT_EQ(m->dwFlags, 0x07u);
}

// ---- Rules ----

_XZUBRULECONSTRUCT* Construct(uint32_t type, uint32_t op, const char* monitor, int32_t value,
                              _XZUBRULECONSTRUCT* next) {
  // Builds one construct and links it in front of `next`, so nested calls give a list in argument
  // order.
  _XZUBRULECONSTRUCT* c = ZUBLIB_AllocRuleConstruct();
  c->dwType = type;
  c->dwOperator = op;
  strcpy(c->szMonitor, monitor);
  c->nValue = value;
  c->pNext = next;
  return c;
}

TEST(RuleDocument, WritesConstructsAndReadsThemReversed) {
  Rule rule(ZUBLIB_AllocRule());
  strcpy(rule->szCluster, "ea&st");
  // Type 1 is written as "indication" and 0 as "connection"; operator 2 as "gt" and 1 as "lteq".
  // The connection construct has an empty monitor name, and the expected text below has no monitor
  // element for it.
  rule->pConstructs = Construct(1, 2, "node<share>", 50, Construct(0, 1, "", -2, nullptr));
  std::string text = Owned(ZUBLIB_RuleToXML(rule.get(), 0));
  EXPECT_EQ(text,
            "<rule><cluster>ea&amp;st</cluster><constructs>"
            "<construct type=\"indication\" operator=\"gt\"><monitor>node&lt;share&gt;</monitor><value>50</value>"
            "</construct><construct type=\"connection\" operator=\"lteq\"><value>-2</value></construct>"
            "</constructs></rule>");
  EXPECT_EQ(ZUBLIB_RuleXMLLength(rule.get(), 0), text.size());
  EXPECT_NE(Owned(ZUBLIB_RuleToXML(rule.get(), 1)).find("<construct type=\\\"indication\\\" operator=\\\"gt\\\">"),
            std::string::npos);

  Rule back(ZUBLIB_AllocRule());
  ASSERT_EQ(ZUBLIB_ParseRuleXML(text.c_str(), back.get()), 0u);
  EXPECT_STREQ(back->szCluster, "ea&st");
  // The reader puts each construct at the front of the list, so the list comes back reversed: the
  // connection construct with -2 first, then the indication one with 50.
  const _XZUBRULECONSTRUCT* first = back->pConstructs;
  ASSERT_NE(first, nullptr);
  ASSERT_NE(first->pNext, nullptr);
  EXPECT_EQ(first->dwType, 0u);
  EXPECT_EQ(first->dwOperator, 1u);
  EXPECT_EQ(first->nValue, -2);
  EXPECT_EQ(first->pNext->dwType, 1u);
  EXPECT_EQ(first->pNext->dwOperator, 2u);
  EXPECT_STREQ(first->pNext->szMonitor, "node<share>");
  EXPECT_EQ(first->pNext->nValue, 50);
  EXPECT_EQ(first->pNext->pNext, nullptr);
  // Written again, the constructs come in the opposite order.
  std::string again = Owned(ZUBLIB_RuleToXML(back.get(), 0));
  // Written again, the reversed list keeps its order, so every read-and-write round trip flips the
  // constructs.
  EXPECT_LT(again.find("type=\"connection\""), again.find("type=\"indication\""));

  // Every operator survives; an unknown one reads as "lt"; a type must be known.
  const char* ops[] = {"lt", "lteq", "gt", "gteq", "eq"};
  // The index into ops is the operator value: lt 0, lteq 1, gt 2, gteq 3, eq 4.
  for (uint32_t op = 0; op < 5; ++op) {
    Rule r(ZUBLIB_AllocRule());
    std::string doc = std::string("<rule><cluster>c</cluster><constructs><construct type=\"indication\" operator=\"") +
                      ops[op] + "\"><value>1</value></construct></constructs></rule>";
    ASSERT_EQ(ZUBLIB_ParseRuleXML(doc.c_str(), r.get()), 0u);
    EXPECT_EQ(r->pConstructs->dwOperator, op);
  }
  Rule odd(ZUBLIB_AllocRule());
  // The unknown operator "ne" and a bare construct with no attributes both read as operator 0. A
  // missing type is accepted here, while the unknown type "health" below is refused.
  ASSERT_EQ(ZUBLIB_ParseRuleXML("<rule><constructs><construct type=\"connection\" operator=\"ne\"/>"
                                "<construct/></constructs></rule>",
                                odd.get()),
            0u);
  EXPECT_EQ(odd->pConstructs->dwOperator, 0u);
  EXPECT_EQ(odd->pConstructs->pNext->dwOperator, 0u);

  // One capture serves both parses. The refused type logs no parse error while the unclosed
  // document does, so the absence must be checked before the second parse.
  zubtest::LogCapture log;
  Rule bad(ZUBLIB_AllocRule());
  EXPECT_EQ(ZUBLIB_ParseRuleXML("<rule><constructs><construct type=\"health\"/></constructs></rule>", bad.get()),
            uint32_t{ERR_INVALID_XML});
  EXPECT_FALSE(Logged(log, "XmlTools(737.r862): Error parsing rule xml"));
  Rule broken(ZUBLIB_AllocRule());
  EXPECT_EQ(ZUBLIB_ParseRuleXML("<rule><constructs><construct type=\"connection\">", broken.get()),
            uint32_t{ERR_INVALID_XML});
  EXPECT_TRUE(Logged(log, "XmlTools(737.r862): Error parsing rule xml"));
  EXPECT_EQ(Val(broken->pConstructs), nullptr) << "the unfinished construct is not linked (and not leaked)";
}

// ---- Set-cluster-info ----

TEST(SetClusterInfoDocument, AppliesTheRequestToTheCluster) {
  Cluster cluster(ZUBLIB_AllocCluster());
  // The starting flags: bit 0 set and nothing else, so the result shows what the request adds.
  cluster->dwFlags = 0x01;
  // Old transformations always go; monitors and rules unless "add" says so.
  _XZUBXFORM* old = ZUBLIB_AllocXform();
  old->pszSearch = Dup("old");
  cluster->pXforms = old;
  Monitor kept = MakeMonitor(0x01, "kept", nullptr, {});
  // release() hands the monitor over to the cluster, whose deleter then frees the whole list.
  // `kept` is empty afterwards and must not be used.
  cluster->pMonitors = kept.release();
  Rule dropped(ZUBLIB_AllocRule());
  strcpy(dropped->szCluster, "dropped");
  cluster->pRules = dropped.release();

  // The monitor and rule documents as the cluster-information reply writes them.
  Monitor m = MakeMonitor(0x03, "node&share", kMarkup, {"east", "west"});
  Rule r(ZUBLIB_AllocRule());
  strcpy(r->szCluster, "east");
  // Type 1 with operator 4, written as "eq". The rule's text is reused below to check the copy the
  // request adds.
  r->pConstructs = Construct(1, 4, "node&share", 70, nullptr);
  // The request is several top-level fragments rather than a single document. The second
  // replacement is CDATA and must read as "<r2>", and the first search is the escaped markup with
  // regex true.
  std::string request =
      "<zubConfig><setClusterInfo/></zubConfig>\n"
      "<enabled/>\n"
      "<xforms>\n"
      "  <xform><search regex=\"true\">" + std::string(kMarkupEscaped) + "</search><replace>r1</replace></xform>\n"
      "  <xform><search>s2</search><replace><![CDATA[<r2>]]></replace><description>d2</description></xform>\n"
      "</xforms>\n"
      "<affSettings enabled=\"true\">\n"
      "  <monitors operation=\"add\">" + Owned(ZUBLIB_MonitorToXML(m.get(), 0)) + "\n"
      "    <monitor platform=\"none\"><name>m2</name><indicationMax>1</indicationMax><looksAlive>2</looksAlive>"
      "<isAlive>3</isAlive></monitor>\n"
      "  </monitors>\n"
      "  <rules>" + Owned(ZUBLIB_RuleToXML(r.get(), 0)) + "\n"
      "    <rule><cluster>west</cluster><constructs><construct type=\"other\" operator=\"bogus\">"
      "<value>-1</value></construct></constructs></rule>\n"
      "  </rules>\n"
      "</affSettings>\n";
  // The flags go from 0x01 to 0x11: <enabled/> keeps bit 0 and affSettings enabled="true" adds
  // 0x10.
  ASSERT_EQ(ZUBLIB_ParseSetClusterInfoXML(request.c_str(), cluster.get()), 0u);
  EXPECT_EQ(cluster->dwFlags, 0x11u);

  // Transformations in reverse order, with new keys and a default description.
  const _XZUBXFORM* x = cluster->pXforms;
  ASSERT_NE(x, nullptr);
  ASSERT_NE(Val(x->pNext), nullptr);
  EXPECT_EQ(Val(x->pNext->pNext), nullptr);
  EXPECT_STREQ(x->pszSearch, "s2");
  EXPECT_EQ(x->dwRegex, 0u);
  EXPECT_STREQ(x->pszReplace, "<r2>");
  EXPECT_STREQ(x->pszDescription, "d2");
  EXPECT_STREQ(x->pNext->pszSearch, kMarkup);
  EXPECT_EQ(x->pNext->dwRegex, 1u);
  EXPECT_STREQ(x->pNext->pszDescription, "");
  EXPECT_TRUE(ZUBLIB_IsGuidValid(&x->xKey));
  EXPECT_NE(memcmp(&x->xKey, &x->pNext->xKey, sizeof x->xKey), 0);

  // Monitors: the new ones in front of the kept one; "none" keeps only the
  // enabled flag and writes back without a platform.
  const _XZUBMONITOR* mon = cluster->pMonitors;
  ASSERT_NE(mon, nullptr);
  EXPECT_STREQ(mon->szName, "m2");
  // Platform "none" leaves only the enabled bit, so the monitor writes back with no platform
  // attribute.
  EXPECT_EQ(mon->dwFlags, 0x01u);
  EXPECT_EQ(Owned(ZUBLIB_MonitorToXML(mon, 0)).rfind("<monitor enabled=\"true\"><name>m2</name>", 0), 0u);
  ASSERT_NE(mon->pNext, nullptr);
  ExpectSameMonitor(*mon->pNext, *m);
  ASSERT_NE(mon->pNext->pNext, nullptr);
  EXPECT_STREQ(mon->pNext->pNext->szName, "kept");

  // Rules: the old list replaced; an unknown type is an indication, an
  // unknown operator "gteq".
  const _XZUBRULE* rule = cluster->pRules;
  ASSERT_NE(rule, nullptr);
  EXPECT_STREQ(rule->szCluster, "west");
  EXPECT_EQ(rule->pConstructs->dwType, 1u);
  EXPECT_EQ(rule->pConstructs->dwOperator, 3u);
  EXPECT_EQ(rule->pConstructs->nValue, -1);
  ASSERT_NE(Val(rule->pNext), nullptr);
  // The earlier rule is compared through its rewritten text, which covers the cluster and each
  // construct field at once.
  EXPECT_EQ(Owned(ZUBLIB_RuleToXML(rule->pNext, 0)), Owned(ZUBLIB_RuleToXML(r.get(), 0)));
  EXPECT_EQ(Val(rule->pNext->pNext), nullptr);

  // Without <enabled/> and with failover off the flags clear; no xforms element empties the list.
  ASSERT_EQ(ZUBLIB_ParseSetClusterInfoXML("<affSettings enabled=\"false\"/>", cluster.get()), 0u);
  EXPECT_EQ(cluster->dwFlags, 0x00u);
  EXPECT_EQ(Val(cluster->pXforms), nullptr);
  EXPECT_NE(Val(cluster->pMonitors), nullptr);
}

TEST(SetClusterInfoDocument, ReportsEachFaultWithItsLine) {
  // Shared opening parts of the monitor and rule cases; `counts` supplies the three counts a
  // complete monitor needs.
  const std::string monitor = "<affSettings><monitors><monitor>";
  const std::string counts = "<indicationMax>1</indicationMax><looksAlive>1</looksAlive><isAlive>1</isAlive>";
  const std::string rule = "<affSettings><rules><rule>";
  struct {
    std::string text;
    uint32_t expect;
    // The exact LOG_ERR line the reader must log. It is null for the oversized name, which fails
    // with ERR_INVALID_PARAMETER and whose log is not checked.
    const char* line;
  } cases[] = {
      {"<xforms><xform><search kind=\"x\">s</search></xform></xforms>", ERR_INVALID_XML,
       "XmlTools(141.r862): Expecting regex attribute"},
      {monitor + "<clusters><cluster>1</cluster><cluster>2</cluster><cluster>3</cluster><cluster>4</cluster>"
                 "<cluster>5</cluster></clusters>" + counts + "</monitor></monitors></affSettings>",
       ERR_INVALID_XML, "XmlTools(199.r862): Too many clusters."},
      {monitor + "<owner>me</owner></monitor></monitors></affSettings>", ERR_INVALID_XML,
       "XmlTools(218.r862): Invalid tag."},
      {rule + "<owner>me</owner></rule></rules></affSettings>", ERR_INVALID_XML, "XmlTools(231.r862): Invalid tag."},
      {rule + "<constructs><construct type=\"connection\"><owner>me</owner></construct></constructs></rule>"
              "</rules></affSettings>",
       ERR_INVALID_XML, "XmlTools(248.r862): Invalid tag."},
      {"<xforms>stray</xforms>", ERR_INVALID_XML, "XmlTools(254.r862): Unknown state."},
      {"<affSettings><monitors><monitor platform=\"mac\"/></monitors></affSettings>", ERR_INVALID_XML,
       "XmlTools(380.r862): Invalid platform value."},
      {"<affSettings><monitors><monitor colour=\"red\"/></monitors></affSettings>", ERR_INVALID_XML,
       "XmlTools(387.r862): Unknown attribute."},
      {rule + "<constructs><construct operator=\"lt\"/></constructs></rule></rules></affSettings>", ERR_INVALID_XML,
       "XmlTools(434.r862): Invalid tag."},
      {monitor + "<name>m</name><indicationMax>1</indicationMax><looksAlive>1</looksAlive><isAlive>0</isAlive>"
                 "</monitor></monitors></affSettings>",
       ERR_INVALID_XML, "XmlTools(503.r862): Monitor specification incomplete."},
      {monitor + "<name>m</name>", ERR_INVALID_XML, "XmlTools(583.r862): Error parsing set cluster info xml"},
      {monitor + "<name>" + std::string(129, 'n') + "</name>" + counts + "</monitor></monitors></affSettings>",
       ERR_INVALID_PARAMETER, nullptr},
      {"<xforms><xform><search>a</search></xform>", ERR_INVALID_XML,
       "XmlTools(583.r862): Error parsing set cluster info xml"},
  };
  for (const auto& c : cases) {
    zubtest::LogCapture log;
    // A fresh cluster for each case, so that any list a failed read left behind shows up in the
    // checks below.
    Cluster cluster(ZUBLIB_AllocCluster());
    EXPECT_EQ(ZUBLIB_ParseSetClusterInfoXML(c.text.c_str(), cluster.get()), c.expect) << c.text;
    // Cases with no expected line skip the log check.
    if (c.line) {
      EXPECT_TRUE(Logged(log, c.line)) << c.line;
    }
    // Nothing half-read is linked into the record.
    EXPECT_EQ(Val(cluster->pMonitors), nullptr) << c.text;
    EXPECT_EQ(Val(cluster->pRules), nullptr) << c.text;
  }
}

// ---- Transformation rules, peers, preferred peers ----

TEST(XformDocument, RoundTripsWithEscapedTextAndNewKeys) {
  Xform x(ZUBLIB_AllocXform());
  x->pszSearch = Dup(kMarkup);
  x->pszReplace = Dup("<r/>");
  x->pszDescription = Dup("d & e");
  x->dwRegex = 1;
  std::string doc;
  // Writes into a std::string and returns 0. The expected text escapes search, replace and
  // description alike, with regex as the attribute "true".
  ASSERT_EQ(ZUBENG_FormatXformXml(x.get(), &doc), 0u);
  EXPECT_EQ(doc, std::string("<xform><search regex=\"true\">") + kMarkupEscaped +
                     "</search><replace>&lt;r/&gt;</replace><description>d &amp; e</description></xform>");
  // The stored form is the CDATA-wrapped document. Both it and the plain document must read to the
  // same fields.
  const std::string stored = ZUBENG_CdataWrap(doc);
  Xform a(ZUBLIB_AllocXform()), b(ZUBLIB_AllocXform());
  ASSERT_EQ(ZUBLIB_ParseXformXml(stored.data(), stored.size(), a.get()), 0u);
  ASSERT_EQ(ZUBLIB_ParseXformXml(doc.data(), doc.size(), b.get()), 0u);
  for (const _XZUBXFORM* r : {a.get(), b.get()}) {
    EXPECT_STREQ(r->pszSearch, kMarkup);
    EXPECT_STREQ(r->pszReplace, "<r/>");
    EXPECT_STREQ(r->pszDescription, "d & e");
    EXPECT_EQ(r->dwRegex, 1u);
    EXPECT_TRUE(ZUBLIB_IsGuidValid(&r->xKey));
  }
  // Neither document has a <key>, so each read makes a new key and the two reads differ.
  EXPECT_NE(memcmp(&a->xKey, &b->xKey, sizeof a->xKey), 0) << "no key: a new one at every read";

  struct {
    std::string text;
    uint32_t expect;
  } cases[] = {
      {"<xform><search regex=\"TRUE\">s</search><replace/><key>00000001:00000002:00000003:00000004</key></xform>", 0},
      {"<xform><search>s</search><description>d</description></xform>", ERR_INVALID_XML},
      {"<xform><replace>r</replace></xform>", ERR_INVALID_XML},
      {"<peer><search>s</search></peer>", ERR_INVALID_XML},
      {"<xform><search>s</search><replace/><key>nokey</key></xform>", ERR_INVALID_PARAMETER},
      {"<xform><search>s</search>", ERR_INVALID_XML},
  };
  for (const auto& c : cases) {
    Xform r(ZUBLIB_AllocXform());
    EXPECT_EQ(ZUBLIB_ParseXformXml(c.text.data(), c.text.size(), r.get()), c.expect) << c.text;
    // Fields are checked only for the one accepted case.
    if (c.expect == 0) {
      EXPECT_EQ(r->dwRegex, 0u) << "only the exact word true";
      EXPECT_EQ(r->xKey.dwData[3], 4u);
      EXPECT_STREQ(r->pszDescription, "");
    }
  }
  // A missing replacement fails even though the description was read.
  Xform r(ZUBLIB_AllocXform());
  // The return value is not checked. The description read before the missing replacement was found
  // stays in the record, so fields are filled as they are read and not only on success.
  ZUBLIB_ParseXformXml(cases[1].text.data(), cases[1].text.size(), r.get());
  EXPECT_STREQ(r->pszDescription, "d");
  // Only `length` bytes are the document.
  const std::string padded = doc + "<garbage";
  Xform p(ZUBLIB_AllocXform());
  // The length bounds the document: the trailing "<garbage" lies outside it. One byte less cuts
  // off the final '>', and the text is no longer well-formed.
  EXPECT_EQ(ZUBLIB_ParseXformXml(padded.data(), doc.size(), p.get()), 0u);
  EXPECT_EQ(ZUBLIB_ParseXformXml(padded.data(), doc.size() - 1, p.get()), uint32_t{ERR_INVALID_XML});
}

TEST(PeerDocuments, RoundTripAndCheckTheirFields) {
  // Zero-initialized, so the fixed-size name and address arrays start empty.
  _XZUBPEER peer = {};
  strcpy(peer.szName, "east&west");
  strcpy(peer.szAddress, "https://10.0.0.1:5989/<x>");
  std::string doc;
  ASSERT_EQ(ZUBENG_FormatPeerXml(&peer, &doc), 0u);
  // The peer's name is written as the <cluster> element, and markup in both values is escaped.
  EXPECT_EQ(doc, "<peer><cluster>east&amp;west</cluster><address>https://10.0.0.1:5989/&lt;x&gt;</address></peer>");
  _XZUBPEER back = {};
  ASSERT_EQ(ZUBLIB_ParsePeerXml(doc.data(), doc.size(), &back), 0u);
  EXPECT_STREQ(back.szName, peer.szName);
  EXPECT_STREQ(back.szAddress, peer.szAddress);
  const std::string longName(129, 'p');
  // Both cluster and address are required, a 129-character cluster name is too long, and an
  // unclosed peer is malformed.
  for (const auto& c : std::vector<std::pair<std::string, uint32_t>>{
           {"<peer><cluster>c</cluster></peer>", ERR_INVALID_XML},
           {"<peer><address>a</address></peer>", ERR_INVALID_XML},
           {"<peer><cluster>" + longName + "</cluster><address>a</address></peer>", ERR_INVALID_PARAMETER},
           {"<peer><cluster>c</cluster><address>a</address>", ERR_INVALID_XML}}) {
    _XZUBPEER p = {};
    EXPECT_EQ(ZUBLIB_ParsePeerXml(c.first.data(), c.first.size(), &p), c.second) << c.first;
  }

  // Preferred peers: the stored value of Part form, any number of digits.
  _XZUBRESOURCEPEER rp = {};
  strcpy(rp.szName, "east");
  // Preferences 0 to 11 cover both one- and two-digit values. The wrapped text is compared because
  // that is the stored form.
  for (uint32_t preference = 0; preference < 12; ++preference) {
    rp.dwPreference = preference;
    ASSERT_EQ(ZUBENG_FormatResourcePeerXml(&rp, &doc), 0u);
    EXPECT_EQ(ZUBENG_CdataWrap(doc), "<![CDATA[<peer><cluster>east</cluster><preference>" +
                                         std::to_string(preference) + "</preference></peer>]]>");
    _XZUBRESOURCEPEER r = {};
    ASSERT_EQ(ZUBLIB_ParseResourcePeerXml(doc.data(), doc.size(), &r), 0u);
    EXPECT_EQ(r.dwPreference, preference);
    EXPECT_STREQ(r.szName, "east");
  }
  // 0xFFFFFFFF is written as 0, although a document with no preference element reads as
  // 0xFFFFFFFF, as the first case below shows.
  rp.dwPreference = 0xFFFFFFFF;
  ASSERT_EQ(ZUBENG_FormatResourcePeerXml(&rp, &doc), 0u);
  EXPECT_NE(doc.find("<preference>0</preference>"), std::string::npos);

  struct {
    const char* preference;
    uint32_t expect;
    uint32_t value;
  } cases[] = {
      {nullptr, 0, 0xFFFFFFFF},          {"7", 0, 7},
      {" 12\n", 0, 12},                  {"2147483647", 0, 2147483647},
      {"2147483648", ERR_INVALID_XML, 0}, {"-1", ERR_INVALID_XML, 0},
      {"1a", ERR_INVALID_XML, 0},        {"", ERR_INVALID_XML, 0},
      {"+3", ERR_INVALID_XML, 0},
  };
  for (const auto& c : cases) {
    std::string text = "<peer><cluster>c</cluster>";
    if (c.preference) text += std::string("<preference>") + c.preference + "</preference>";
    text += "</peer>";
    _XZUBRESOURCEPEER r = {};
    EXPECT_EQ(ZUBLIB_ParseResourcePeerXml(text.data(), text.size(), &r), c.expect) << text;
    // The value is checked only where the case expects success.
    if (!c.expect) {
      EXPECT_EQ(r.dwPreference, c.value) << text;
    }
  }
  _XZUBRESOURCEPEER r = {};
  const std::string noCluster = "<peer><preference>1</preference></peer>";
  // A resource peer without a cluster is refused even though its preference is valid.
  EXPECT_EQ(ZUBLIB_ParseResourcePeerXml(noCluster.data(), noCluster.size(), &r), uint32_t{ERR_INVALID_XML});
  // A null peer is refused before anything is written.
  EXPECT_EQ(ZUBENG_FormatPeerXml(nullptr, &doc), uint32_t{ERR_INVALID_PARAMETER});
}

TEST(CdataWrap, SplitsTheEndMarkAndReadersJoinItAgain) {
  // Each "]]>" is split into "]]]]><![CDATA[>": the section closes after "]]" and a new one opens
  // with ">". Traced: "a]]>b]]>" becomes "<![CDATA[a]]" + "]]><![CDATA[" + ">b]]" + "]]><![CDATA["
  // + ">" + "]]>", and a reader joining the sections gets the input back.
  EXPECT_EQ(ZUBENG_CdataWrap("a]]>b]]>"), "<![CDATA[a]]]]><![CDATA[>b]]]]><![CDATA[>]]>");
  EXPECT_EQ(ZUBENG_CdataWrap(""), "<![CDATA[]]>");
  EXPECT_EQ(ZUBENG_XmlEscape(kMarkup), kMarkupEscaped);
  // A control character cannot be escaped, so XmlEscape throws. This matches the writers above
  // making no document for such text.
  EXPECT_THROW(ZUBENG_XmlEscape("\x01"), std::invalid_argument);
  // A document whose wrapper had to be split reads as the document.
  const std::string wrapped =
      ZUBENG_CdataWrap("<peer note=\"]]>\"><cluster>a</cluster><address>b]]&gt;</address></peer>");
  EXPECT_NE(wrapped.find("]]]]><![CDATA[>"), std::string::npos) << wrapped;
  _XZUBPEER p = {};
  ASSERT_EQ(ZUBLIB_ParsePeerXml(wrapped.data(), wrapped.size(), &p), 0u);
  EXPECT_STREQ(p.szAddress, "b]]>");
}

// Documents from older writers or administrators: the element may follow an
// XML declaration, comments or other elements, or sit inside a wrapper, and
// its children may be grouped one level further down.
TEST(ElementDocuments, FoundAnywhereInTheTextWithTheirChildrenInside) {
  // The xform comes after a declaration, a comment and another element, sits inside <rules>, has
  // search and replace grouped in <group>, and is followed by an unfinished "<trailing". It is
  // still read, while a truncated xform element itself is refused, as the length check above
  // shows.
  const std::string xform =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- rules --><note>old</note>"
      "<rules><xform><group><search regex=\"true\">s</search><replace>r</replace></group>"
      "<description>d</description></xform></rules><trailing";
  for (const std::string& text : {xform, ZUBENG_CdataWrap(xform)}) {
    Xform x(ZUBLIB_AllocXform());
    ASSERT_EQ(ZUBLIB_ParseXformXml(text.data(), text.size(), x.get()), 0u) << text;
    EXPECT_STREQ(x->pszSearch, "s");
    EXPECT_EQ(x->dwRegex, 1u);
    EXPECT_STREQ(x->pszReplace, "r");
    EXPECT_STREQ(x->pszDescription, "d");
  }

  // The peer follows another element, and its cluster is grouped inside <names>.
  const std::string peer = "<other/><peer><names><cluster>east</cluster></names><address>a</address></peer>";
  _XZUBPEER p = {};
  ASSERT_EQ(ZUBLIB_ParsePeerXml(peer.data(), peer.size(), &p), 0u);
  EXPECT_STREQ(p.szName, "east");
  EXPECT_STREQ(p.szAddress, "a");
  const std::string resourcePeer = "<x>1</x><peer><cluster>east</cluster><preference>2</preference></peer>";
  _XZUBRESOURCEPEER rp = {};
  ASSERT_EQ(ZUBLIB_ParseResourcePeerXml(resourcePeer.data(), resourcePeer.size(), &rp), 0u);
  EXPECT_EQ(rp.dwPreference, 2u);

  // The script element sits inside <doc>, and its parameter is grouped one level further down
  // inside <params>.
  const std::string script =
      "<?xml version=\"1.0\"?><doc><pexa><name>n</name><order>4</order><body><script>s</script></body>"
      "<params><group><param><name>k</name><value>v</value></param></group></params></pexa></doc>";
  Script sd(ZUBLIB_AllocScriptData());
  ASSERT_EQ(ZUBENG_ParseScriptDataXml(script.data(), script.size(), sd.get()), 0u);
  EXPECT_STREQ(sd->pszName, "n");
  EXPECT_EQ(sd->wOrder, 4u);
  EXPECT_STREQ(sd->pszScript, "s");
  ASSERT_NE(Val(sd->pParams), nullptr);
  EXPECT_STREQ(sd->pParams->pszName, "k");
  EXPECT_STREQ(sd->pParams->pszValue, "v");

  // Text inside CDATA is never an element.
  const std::string hidden = "<note><![CDATA[<peer><cluster>c</cluster><address>a</address></peer>]]></note>";
  // `p` is reused only for the return code. The peer text inside the note's CDATA is character
  // data, so no peer element is found.
  EXPECT_EQ(ZUBLIB_ParsePeerXml(hidden.data(), hidden.size(), &p), uint32_t{ERR_INVALID_XML});
}

// ---- Scripts ----

Script MakeScript() {
  // A script whose fields each show up in the written text: scheme 1 writes as "https", and flags
  // 1 is the setting for which the required-elements test demands scheme and cimom.
  Script s(ZUBLIB_AllocScriptData());
  s->pszName = Dup("load");
  s->xKey = {{1, 2, 3, 4}};
  s->pszHost = Dup("cimom.example");
  s->dwScheme = 1;
  s->pszNamespace = Dup("root/cimv2");
  s->wPort = 5989;
  s->wOrder = 2;
  s->dwFlags = 1;
  s->pszPrincipal = Dup("dXNlcg==");
  s->pszScript = Dup("print 1;");
  _XZUBNVPAIR* a = ZUBLIB_AllocNVPairE("a", "1");
  _XZUBNVPAIR* b = ZUBLIB_AllocNVPairE("b", "2");
  // b is linked in front of a, so the list and the written document run b, a.
  b->pNext = a;
  s->pParams = b;
  return s;
}

std::string Format(const _XZUBSCRIPTDATA* s, uint32_t* rc) {
  // One byte more than the reported length. FormatScriptXml refuses a buffer of exactly that
  // length with ERR_BUFFER_TOO_SMALL. On failure the result is empty and *rc holds the code.
  unsigned long size = ZUBENG_GetScriptXmlLength(s) + 1;
  std::vector<char> buffer(size);
  *rc = ZUBENG_FormatScriptXml(buffer.data(), size, s);
  return *rc ? std::string() : std::string(buffer.data());
}

// Parameters are not compared here; the tests check them separately, because reading reverses
// their order.
void ExpectSameScript(const _XZUBSCRIPTDATA& a, const _XZUBSCRIPTDATA& b) {
  EXPECT_EQ(Str(a.pszName), Str(b.pszName));
  EXPECT_EQ(Str(a.pszDescription), Str(b.pszDescription));
  EXPECT_EQ(memcmp(&a.xKey, &b.xKey, sizeof a.xKey), 0);
  EXPECT_EQ(a.wOrder, b.wOrder);
  EXPECT_EQ(a.dwFlags, b.dwFlags);
  EXPECT_EQ(a.dwScheme, b.dwScheme);
  EXPECT_EQ(Str(a.pszHost), Str(b.pszHost));
  EXPECT_EQ(a.wPort, b.wPort);
  EXPECT_EQ(Str(a.pszNamespace), Str(b.pszNamespace));
  EXPECT_EQ(Str(a.pszPrincipal), Str(b.pszPrincipal));
  EXPECT_EQ(Str(a.pszCredentials), Str(b.pszCredentials));
  EXPECT_EQ(Str(a.pszScript), Str(b.pszScript));
}

TEST(ScriptDocument, WritesThePartsTextAndReadsItBack) {
  Script s = MakeScript();
  // The bound: 337, the texts, and 47 plus name and value per parameter.
  EXPECT_EQ(ZUBENG_GetScriptXmlLength(s.get()), 337u + 4 + 13 + 10 + 8 + 8 + 2 * (47 + 2));
  uint32_t rc;
  std::string text = Format(s.get(), &rc);
  ASSERT_EQ(rc, 0u);
  // The script writer wraps its own output in CDATA. An absent description or credentials is
  // written as an empty element, and the element name is spelled "principle".
  EXPECT_EQ(text,
            "<![CDATA[<pexa><name>load</name><description></description>"
            "<key>00000001:00000002:00000003:00000004</key><cimom>cimom.example</cimom><scheme>https</scheme>"
            "<namespace>root/cimv2</namespace><port>5989</port><order>2</order><flags>1</flags>"
            "<principle>dXNlcg==</principle><credentials></credentials><script>print 1;</script>"
            "<params><param><name>b</name><value>2</value></param><param><name>a</name><value>1</value></param>"
            "</params></pexa>]]>");
  unsigned long length = ZUBENG_GetScriptXmlLength(s.get());
  std::vector<char> buffer(length + 1);
  // A buffer of exactly the reported length is refused, one byte more is accepted, and a null
  // buffer is refused whatever the size.
  EXPECT_EQ(ZUBENG_FormatScriptXml(buffer.data(), length, s.get()), uint32_t{ERR_BUFFER_TOO_SMALL});
  EXPECT_EQ(ZUBENG_FormatScriptXml(buffer.data(), length + 1, s.get()), 0u);
  EXPECT_EQ(ZUBENG_FormatScriptXml(nullptr, length + 1, s.get()), uint32_t{ERR_INVALID_PARAMETER});

  // The parameters written b, a are held as a, b (each goes to the front)
  // and written again in that order.
  Script back(ZUBLIB_AllocScriptData());
  // The reader puts each parameter at the front, so the list written b, a comes back as a, b.
  ASSERT_EQ(ZUBENG_ParseScriptDataXml(text.data(), text.size(), back.get()), 0u);
  ExpectSameScript(*back, *s);
  ASSERT_NE(back->pParams, nullptr);
  EXPECT_STREQ(back->pParams->pszName, "a");
  EXPECT_STREQ(back->pParams->pNext->pszName, "b");
  // Format is called twice because each call gives a separate string; the search positions come
  // from two writes of the same record.
  EXPECT_LT(Format(back.get(), &rc).find("<name>a</name>"), Format(back.get(), &rc).find("<name>b</name>"));

  // Markup in every text survives the document unchanged.
  Script marked = MakeScript();
  // Markup plus carriage return, line feed and tab, so every text must survive escaping and
  // whitespace unchanged.
  const std::string markup = std::string(kMarkup) + "\r\n\tline";
  // Member access only: some of these pointers are not 8-aligned.
#define ZUB_SET_TEXT(field) (ZUBLIB_Free(field), (field) = Dup(markup.c_str()))
  ZUB_SET_TEXT(marked->pszName);
  ZUB_SET_TEXT(marked->pszDescription);
  ZUB_SET_TEXT(marked->pszHost);
  ZUB_SET_TEXT(marked->pszNamespace);
  ZUB_SET_TEXT(marked->pszPrincipal);
  ZUB_SET_TEXT(marked->pszScript);
  ZUB_SET_TEXT(marked->pParams->pszValue);
#undef ZUB_SET_TEXT
  text = Format(marked.get(), &rc);
  ASSERT_EQ(rc, 0u);
  // Escaping makes the text longer, but it stays within the reported length.
  EXPECT_LE(text.size(), ZUBENG_GetScriptXmlLength(marked.get()));
  Script markedBack(ZUBLIB_AllocScriptData());
  ASSERT_EQ(ZUBENG_ParseScriptDataXml(text.data(), text.size(), markedBack.get()), 0u);
  ExpectSameScript(*markedBack, *marked);
  // marked->pParams is b, which the read reverses to second place, so its value is compared on the
  // second node of the copy.
  EXPECT_STREQ(markedBack->pParams->pNext->pszValue, marked->pParams->pszValue);

  Script control = MakeScript();
  ZUBLIB_Free(control->pszScript);
  control->pszScript = Dup("bell\x07");
  // A control character in any text makes the length 0. The format call is refused with
  // ERR_INVALID_PARAMETER even though the reused buffer would be large enough.
  EXPECT_EQ(ZUBENG_GetScriptXmlLength(control.get()), 0u);
  EXPECT_EQ(ZUBENG_FormatScriptXml(buffer.data(), length + 1, control.get()), uint32_t{ERR_INVALID_PARAMETER});
}

TEST(ScriptDocument, CredentialsAreStoredProtected) {
  zubtest::TempRoot root;  // the secret store's key lives under the root
  Script s = MakeScript();
  s->pszCredentials = Dup("cGFzc3dvcmQ=");
  uint32_t rc;
  std::string text = Format(s.get(), &rc);
  ASSERT_EQ(rc, 0u);
  // The text given in the record must not appear anywhere in the written document.
  EXPECT_EQ(text.find("cGFzc3dvcmQ="), std::string::npos) << "never in the clear";
  size_t open = text.find("<credentials protected=\"true\">"), close = text.find("</credentials>");
  ASSERT_NE(open, std::string::npos) << text;
  // 30 is the length of the opening tag searched for above. What follows up to the closing tag
  // must be lowercase hex of even length.
  std::string hex = text.substr(open + 30, close - open - 30);
  EXPECT_EQ(hex.size() % 2, 0u);
  EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << hex;
  // The reported length also covers the protected form, which is longer than the plain value.
  EXPECT_LE(text.size(), ZUBENG_GetScriptXmlLength(s.get()));

  Script back(ZUBLIB_AllocScriptData());
  ASSERT_EQ(ZUBENG_ParseScriptDataXml(text.data(), text.size(), back.get()), 0u);
  // Reading the protected form gives back exactly the text that was written.
  EXPECT_STREQ(back->pszCredentials, "cGFzc3dvcmQ=");

  // A blob that is not this store's (here: one changed digit in the bag
  // name it carries at byte 32) is refused.
  std::string tampered = text;
  // Offset 64 into the hex is byte 32 of the blob. The digit is flipped between '0' and '1' (any
  // other digit becomes '0'), so the text stays valid hex and only the blob's content changes.
  char& digit = tampered[open + 30 + 64];
  digit = digit == '0' ? '1' : '0';
  Script bad(ZUBLIB_AllocScriptData());
  zubtest::LogCapture log;
  // The changed blob is refused with ERR_INVALID_CREDENTIALS, and the fixed message checked below
  // is logged.
  EXPECT_EQ(ZUBENG_ParseScriptDataXml(tampered.data(), tampered.size(), bad.get()),
            uint32_t{ERR_INVALID_CREDENTIALS});
  EXPECT_TRUE(log.Contains("ZUB has experienced problems with WYX.  ZUB: 1014"));

  // An administrator's document carries them as they are.
  const std::string plain =
      "<pexa><name>n</name><order>1</order><credentials>cGFzcw==</credentials><script>s</script></pexa>";
  Script fromAdmin(ZUBLIB_AllocScriptData());
  // Without the protected attribute the credentials are taken as they stand.
  ASSERT_EQ(ZUBENG_ParseScriptDataXml(plain.data(), plain.size(), fromAdmin.get()), 0u);
  EXPECT_STREQ(fromAdmin->pszCredentials, "cGFzcw==");
}

TEST(ScriptDocument, RequiredElementsAndCheckedWords) {
  // Builds a minimal accepted script: name, order and script, with optional flags and further
  // elements in between.
  auto doc = [](const std::string& flags, const std::string& more) {
    return "<pexa><name>n</name><order>3</order>" + flags + more + "<script>s</script></pexa>";
  };
  const std::string cim = "<scheme>http</scheme><cimom>h</cimom><port>1</port><namespace>ns</namespace>"
                          "<principle>p</principle><credentials>c</credentials>";
  struct {
    std::string text;
    uint32_t expect;
  } cases[] = {
      {doc("<flags>1</flags>", cim), 0},
      {doc("<flags>0</flags>", ""), 0},
      {doc("", ""), 0},
      {doc("<flags>1</flags>", "<scheme>http</scheme>"), ERR_INVALID_XML},  // no cimom
      {doc("<flags>1</flags>", ""), ERR_INVALID_XML},                        // no scheme
      {doc("", "<scheme>HTTPS</scheme>"), ERR_INVALID_XML},
      {doc("", "<scheme>ftp</scheme>"), ERR_INVALID_XML},
      {"<pexa><order>1</order><script>s</script></pexa>", ERR_INVALID_XML},
      {"<pexa><name>n</name><script>s</script></pexa>", ERR_INVALID_XML},
      {"<pexa><name>n</name><order>1</order></pexa>", ERR_INVALID_XML},
      {"<script><name>n</name></script>", ERR_INVALID_XML},
      {doc("", "<key>1:2:3:4</key>"), ERR_INVALID_PARAMETER},
      {doc("", "") + "<params><param><name>x</name></param></params>", 0},  // outside pexa: not read
      {"<pexa><name>n</name><order>1</order><script>s</script><params><param><name>x</name></param>"
       "</params></pexa>",
       ERR_INVALID_XML},
  };
  for (const auto& c : cases) {
    Script s(ZUBLIB_AllocScriptData());
    EXPECT_EQ(ZUBENG_ParseScriptDataXml(c.text.data(), c.text.size(), s.get()), c.expect) << c.text;
  }
  for (const auto& scheme : std::vector<std::pair<std::string, uint32_t>>{{"http", 0}, {"https", 1}}) {
    Script s(ZUBLIB_AllocScriptData());
    // The preset 7 shows that reading overwrites the scheme: http gives 0 and https gives 1.
    s->dwScheme = 7;
    std::string text = doc("", "<scheme>" + scheme.first + "</scheme>");
    ASSERT_EQ(ZUBENG_ParseScriptDataXml(text.data(), text.size(), s.get()), 0u);
    EXPECT_EQ(s->dwScheme, scheme.second);
    EXPECT_EQ(s->wOrder, 3u);
    EXPECT_TRUE(ZUBLIB_IsGuidValid(&s->xKey)) << "a new key without one";
  }
}

}  // namespace
