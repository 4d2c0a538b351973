/*
 * Tests the health table's XML form in both directions: HealthTableToXML writes elements in one
 * fixed order, and XMLToHealthTable reads them back or returns null with a logged error. The
 * byte-for-byte cases fix the exact output, entries included. The round trip checks that escaped
 * text and numbers wider than 32 bits come back unchanged. The reader cases show how elements are
 * assigned by the section they appear in.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "healthtable.h"
#include "zubtest/zubtest.h"

using namespace ZubAff;

namespace {

// Owning the parsed table frees it in each case; a refused document gives an empty pointer, which
// the tests check with EXPECT_FALSE or ASSERT_TRUE.
std::unique_ptr<HealthTable> Read(const std::string& xml) { return std::unique_ptr<HealthTable>(XMLToHealthTable(xml)); }

TEST(HealthTableDocument, EmptyTableByteForByte) {
  // A default table already carries the signature "." while every other string is empty and every
  // number zero, as the expected document shows.
  HealthTable t;
  EXPECT_EQ(
      "<healthTable><version>1</version><originator></originator><signature>.</signature>"
      "<sequenceNumber>0</sequenceNumber><timestamp><sec>0</sec><usec>0</usec></timestamp>"
      "<bucket><name></name><sequenceNumber>0</sequenceNumber><timestamp><sec>0</sec><usec>0</usec></timestamp>"
      "</bucket><entries></entries></healthTable>",
      HealthTableToXML(&t));
}

TEST(HealthTableDocument, EntriesAndReportsByteForByte) {
  HealthTable t;
  t.originator = "c1";
  t.signature = ".c1.c2.";
  t.sequenceNumber = 7;
  t.timestamp = {1700000000, 12};
  // Bucket fields go in the order name, sequence number, timestamp; the negative microseconds are
  // written as they stand, as "-5".
  t.bucket = {"c2", 3, {1700000001, -5}};
  // Entries come out in key order, not insertion order: c1 is written before c2 even though c2 is
  // added first, and c1 keeps its default connection status 0.
  t.entries["c2"].clusterName = "c2";
  t.entries["c2"].connectionStatus = 90;
  t.entries["c1"].clusterName = "c1";
  HealthReport& r = t.entries["c1"].reports["nodeshare"];
  r.monitorName = "nodeshare";
  // The largest 32-bit unsigned value is written as 4294967295, not as a negative number.
  r.indication = 4294967295u;
  r.timestamp = {5, 6};
  EXPECT_EQ(
      "<healthTable><version>1</version><originator>c1</originator><signature>.c1.c2.</signature>"
      "<sequenceNumber>7</sequenceNumber><timestamp><sec>1700000000</sec><usec>12</usec></timestamp>"
      "<bucket><name>c2</name><sequenceNumber>3</sequenceNumber><timestamp><sec>1700000001</sec><usec>-5</usec>"
      "</timestamp></bucket><entries>"
      "<entry><clusterName>c1</clusterName><connectionStatus>0</connectionStatus><reports><report>"
      "<monitorName>nodeshare</monitorName><indication>4294967295</indication><timestamp><sec>5</sec><usec>6</usec>"
      "</timestamp></report></reports></entry>"
      "<entry><clusterName>c2</clusterName><connectionStatus>90</connectionStatus><reports></reports></entry>"
      "</entries></healthTable>",
      HealthTableToXML(&t));
}

// Names come from callers and peers: they are escaped on the way out and
// come back unchanged; times and down counts past 32 bits survive.
TEST(HealthTableDocument, RoundTripKeepsTextAnd64BitNumbers) {
  HealthTable t;
  t.originator = "a<b&\"c'>";
  t.signature = ".x.";
  // 4000000000 is above the signed 32-bit limit of 2147483647, and the down count 5000000000 below
  // is above even the unsigned 32-bit limit, so both need wide fields on both sides.
  t.sequenceNumber = 4000000000u;
  t.timestamp = {4102444800LL, 999999};  // 2100
  t.bucket = {"r&d", 9, {-3, 4}};
  t.entries["p<1>"].clusterName = "p<1>";
  t.entries["p<1>"].connectionStatus = 5000000000LL;
  t.entries["p<1>"].reports["m&m"] = {"m&m", 25, {4102444801LL, 1}};
  std::string xml = HealthTableToXML(&t);
  auto back = Read(xml);
  ASSERT_TRUE(back);
  EXPECT_EQ(t.originator, back->originator);
  EXPECT_EQ(t.signature, back->signature);
  EXPECT_EQ(t.sequenceNumber, back->sequenceNumber);
  EXPECT_EQ(t.timestamp, back->timestamp);
  EXPECT_EQ(t.bucket.name, back->bucket.name);
  EXPECT_EQ(9u, back->bucket.sequenceNumber);
  EXPECT_EQ(t.bucket.timestamp, back->bucket.timestamp);
  ASSERT_EQ(1u, back->entries.count("p<1>"));
  const TableEntry& e = back->entries["p<1>"];
  EXPECT_EQ(5000000000LL, e.connectionStatus);
  ASSERT_EQ(1u, e.reports.count("m&m"));
  EXPECT_EQ(25u, e.reports.at("m&m").indication);
  EXPECT_EQ(4102444801LL, e.reports.at("m&m").timestamp.sec);
  // Writing the parsed table again gives the same bytes, so escaping on output and unescaping on
  // input undo each other for these characters.
  EXPECT_EQ(xml, HealthTableToXML(back.get()));
}

TEST(HealthTableDocument, VersionOtherThanOneIsRefused) {
  zubtest::LogCapture log;
  EXPECT_FALSE(Read("<healthTable><version>2</version><originator>c1</originator></healthTable>"));
  EXPECT_TRUE(log.Contains("AffCommon(140.r862): Incorrect health table version"));
  // Cleared so the parse-error check below cannot be satisfied by a message left from the version
  // case.
  log.Clear();
  // Same version but no closing tag: this is refused as malformed XML rather than for its version.
  EXPECT_FALSE(Read("<healthTable><version>1</version><originator>c1</originator>"));
  EXPECT_TRUE(log.Contains("AffCommon(305.r862): Error parsing health table xml: "));
}

TEST(HealthTableDocument, ReaderFollowsSections) {
  // The cases show that a missing version is accepted, and that a sequence number inside entries
  // does not overwrite the table's own 5.
  struct Case {
    const char* what;
    std::string xml;
    std::function<void(const HealthTable&)> check;
  } cases[] = {
      {"no version element", "<healthTable><originator>c9</originator></healthTable>",
       [](const HealthTable& t) { EXPECT_EQ("c9", t.originator); }},
      {"sequence number after entries", "<healthTable><sequenceNumber>5</sequenceNumber><entries>"
       "<sequenceNumber>8</sequenceNumber></entries></healthTable>",
       [](const HealthTable& t) { EXPECT_EQ(5u, t.sequenceNumber); }},
      {"repeated entry keeps the first", "<healthTable><entries>"
       "<entry><clusterName>c2</clusterName><connectionStatus>7</connectionStatus></entry>"
       "<entry><clusterName>c2</clusterName><connectionStatus>9</connectionStatus>"
       "<reports><report><monitorName>m</monitorName></report></reports></entry></entries></healthTable>",
       [](const HealthTable& t) {
         // The second c2 entry is dropped whole: status 7 stays, and the second entry's report is
         // not attached to the first.
         ASSERT_EQ(1u, t.entries.size());
         EXPECT_EQ(7, t.entries.at("c2").connectionStatus);
         EXPECT_TRUE(t.entries.at("c2").reports.empty());
       }},
      {"report before any entry is ignored", "<healthTable><entries><report><monitorName>m</monitorName>"
       "<indication>3</indication></report></entries></healthTable>",
       [](const HealthTable& t) { EXPECT_TRUE(t.entries.empty()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // An ASSERT inside the loop ends the whole test at the first case that fails to parse.
    auto t = Read(c.xml);
    ASSERT_TRUE(t);
    c.check(*t);
  }
}

// A long originator whose text the parser hands over in several pieces
// (character references split it) still reads as one name.
TEST(HealthTableDocument, LongOriginatorInPieces) {
  std::string name;
  // Each "ab<&" is 4 characters, so 1000 repeats give 4000, and every repeat needs two escaped
  // characters in the document.
  for (int i = 0; i < 1000; ++i) name += "ab<&";
  ASSERT_EQ(4000u, name.size());
  HealthTable t;
  t.originator = name;
  // The writer escapes each < and &, so the reader must join every text piece of the element
  // rather than keep only the last one.
  auto back = Read(HealthTableToXML(&t));
  ASSERT_TRUE(back);
  EXPECT_EQ(name, back->originator);
}

}  // namespace
