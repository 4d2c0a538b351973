// Malformed CIM-XML never crashes the decoders: random mutations of valid
// messages and a few hostile documents either decode or throw one of the
// library's exceptions, and the CIM-XML scanner and expat come to the same
// result or throw the same class for each. Run under AddressSanitizer in the
// test build.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "cimxml/cimxmlcodec.h"
#include "values.h"

using namespace CimXml;
using namespace CimXml::Xml;

namespace {

std::vector<String> Seeds() {
  std::vector<String> seeds;
  CIMRequest call;
  call.intrinsic = false;
  call.method = "Echo";
  call.nameSpace = "root/cimv2";
  call.target = CIMObjectPath("Test_Class");
  call.target.setKeyValue("Name", CIMValue("x"));
  CIMResponse rsp;
  rsp.method = "EnumerateInstances";
  CIMInstance inst("Test_Types");
  for (const auto& c : testvalues::All()) {
    call.params.push_back(CIMParamValue(c.name, c.value));
    inst.setProperty(CIMProperty(c.name, c.value, c.value.getCIMDataType()));
  }
  seeds.push_back(EncodeRequest(call));
  ReturnObject o;
  o.kind = ReturnObject::NAMEDINSTANCE;
  o.path = call.target;
  o.instance = inst;
  rsp.objects.push_back(o);
  o.kind = ReturnObject::OBJECTWITHPATH;
  rsp.objects.push_back(o);
  String r;
  EncodeResponse(r, rsp, "host");
  seeds.push_back(r);
  CIMRequest intrinsic;
  intrinsic.method = "ModifyInstance";
  intrinsic.nameSpace = "root/cimv2";
  intrinsic.iparams = {IParamValue::NamedInstance("ModifiedInstance", call.target, inst),
                       IParamValue::Names("PropertyList", {"a"}), IParamValue::Bool("IncludeQualifiers", true)};
  seeds.push_back(EncodeRequest(intrinsic));
  // What other writers put into documents besides what we write ourselves.
  seeds.push_back(
      "\xEF\xBB\xBF<?xml version='1.0' standalone='yes'?>\r\n<!DOCTYPE CIM SYSTEM \"cim.dtd\">\n"
      "<!-- a comment --><?pi some data?>\r\n<CIM CIMVERSION='2.0' DTDVERSION=\"2.0\">\r\n"
      "<MESSAGE ID='7' PROTOCOLVERSION='1.0'><SIMPLERSP><IMETHODRESPONSE NAME=\"GetInstance\"><IRETURNVALUE>\r\n"
      "<INSTANCE CLASSNAME = 'Test_Misc' ><PROPERTY NAME='Text' TYPE='string'>"
      "<VALUE>a\r\nb\rc &#13;&#x10FFFF;&#233; <![CDATA[<raw> & ]] \r\n]]>&apos;&quot;</VALUE></PROPERTY>"
      "<PROPERTY NAME=\"Attr\" TYPE=\"string\" EmbeddedObject='instance'><VALUE>"
      "&lt;INSTANCE CLASSNAME=&quot;E&quot;&gt;&lt;PROPERTY NAME='T&#10;x' TYPE=\"string\"&gt;&lt;VALUE&gt;"
      "tab&#9;&lt;/VALUE&gt;&lt;/PROPERTY&gt;&lt;/INSTANCE&gt;</VALUE></PROPERTY>"
      "<PROPERTY NAME=\"Ws\" TYPE='string'><VALUE>  </VALUE><!-- inside --></PROPERTY>"
      "</INSTANCE></IRETURNVALUE></IMETHODRESPONSE></SIMPLERSP></MESSAGE></CIM>\n<!-- after -->\n");
  return seeds;
}

const char* const kTokens[] = {"<", ">", "/>", "</VALUE>", "<VALUE>", "<VALUE.ARRAY>", "<INSTANCE CLASSNAME=\"x\">",
                               "&lt;", "&#0;", "&#xD800;", "]]>", "<![CDATA[", "\"", "'", "=", "\xFF", "\xC3",
                               "PARAMTYPE=\"reference\"", "EmbeddedObject=\"object\"", "TYPE=\"datetime\"",
                               "<KEYBINDING NAME=\"k\">", "<VALUE.REFERENCE>", "999999999999999999999"};

String Mutate(const String& in, std::mt19937& rng) {
  String s = in;
  int edits = 1 + static_cast<int>(rng() % 4);
  for (int i = 0; i < edits && !s.empty(); ++i) {
    size_t pos = rng() % s.size();
    switch (rng() % 6) {
      case 0:
        s[pos] = static_cast<char>(rng() % 256);
        break;
      case 1:
        s.erase(pos, 1 + rng() % 32);
        break;
      case 2:
        s.insert(pos, kTokens[rng() % (sizeof kTokens / sizeof kTokens[0])]);
        break;
      case 3: {
        size_t len = 1 + rng() % 64;
        String piece = s.substr(pos, len);
        s.insert(rng() % s.size(), piece);
        break;
      }
      case 4:
        s.resize(pos);
        break;
      default: {
        // Swap two attribute values' quotes for a broken structure.
        size_t q = s.find('"', pos);
        if (q != String::npos) s.erase(q, 1);
      }
    }
  }
  return s;
}

// What one reader makes of a document as a request (which 0) or a response:
// the result encoded again, or the class of what was thrown. The scanner
// gets the document in random pieces, expat whole.
struct Result {
  String outcome;  // compared
  String why;      // the message, for a failure's report
};

Result Outcome(const String& body, int which, XmlReader reader, std::mt19937& rng) {
  try {
    String out;
    if (which == 0) {
      out = EncodeRequest(DecodeRequest(body.data(), body.size(), reader));
    } else if (reader == XmlReader::Expat) {
      EncodeResponse(out, DecodeResponse(body.data(), body.size(), reader), "h");
    } else {
      ResponseDecoder d(reader);
      for (size_t at = 0; at < body.size();) {
        size_t n = std::min(body.size() - at, size_t{1} + rng() % 300);
        d.feed(body.data() + at, n);
        at += n;
      }
      EncodeResponse(out, d.finish(), "h");
    }
    return {"decoded: " + out, ""};
  } catch (const Exception& e) {
    return {String("threw ") + e.type(), e.getMessage()};
  } catch (const std::exception& e) {
    ADD_FAILURE() << "foreign exception " << e.what() << " for:\n" << body;
    return {"foreign", e.what()};
  }
}

// Decodes as request and as response with both readers: only the library's
// exceptions may come out, and both readers must come to the same end.
void DecodeBoth(const String& body, std::mt19937& rng) {
  for (int which = 0; which < 2; ++which) {
    Result scanned = Outcome(body, which, XmlReader::Scanner, rng);
    Result expat = Outcome(body, which, XmlReader::Expat, rng);
    if (scanned.outcome != expat.outcome)
      ADD_FAILURE() << "as " << (which ? "response" : "request") << " the scanner "
                    << scanned.outcome.substr(0, 40) << " (" << scanned.why << "), expat "
                    << expat.outcome.substr(0, 40) << " (" << expat.why << ") for:\n" << body;
  }
}

}  // namespace

// One case per seed document, each with its own random stream, so that
// ctest runs them side by side and each case's limit covers a quarter of the
// work (all of it took 241 s on a loaded machine).
class MutatedSeed : public ::testing::TestWithParam<size_t> {};

TEST_P(MutatedSeed, DecodesOrThrowsCleanly) {
  const auto seeds = Seeds();
  ASSERT_LT(GetParam(), seeds.size());
  const String& seed = seeds[GetParam()];
  std::mt19937 rng(20240607 + static_cast<unsigned>(GetParam()));
  ASSERT_NO_THROW(DecodeBoth(seed, rng));
  for (int i = 0; i < 1500; ++i) DecodeBoth(Mutate(seed, rng), rng);
}

INSTANTIATE_TEST_SUITE_P(Fuzz, MutatedSeed, ::testing::Range(size_t{0}, Seeds().size()));

TEST(Fuzz, HostileDocuments) {
  String deep = "<CIM>";
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  String laughs =
      "<!DOCTYPE CIM [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]><CIM>&c;</CIM>";
  String external = "<!DOCTYPE CIM SYSTEM \"file:///etc/passwd\"><CIM>&ext;</CIM>";
  // An embedded instance inside an embedded instance ... twenty times.
  CIMInstance inst("Test_Leaf");
  inst.setProperty("P", CIMValue("x"));
  for (int i = 0; i < 20; ++i) {
    CIMInstance outer("Test_Nest");
    outer.setProperty("E", CIMValue(inst));
    inst = outer;
  }
  CIMResponse rsp;
  rsp.method = "GetInstance";
  ReturnObject o;
  o.instance = inst;
  rsp.objects.push_back(o);
  String nested;
  EncodeResponse(nested, rsp, "h");
  for (const String& doc : {deep, laughs, external, nested}) {
    EXPECT_THROW(DecodeResponse(doc.data(), doc.size()), Exception);
    EXPECT_THROW(DecodeResponse(doc.data(), doc.size(), XmlReader::Expat), Exception);
  }
}
