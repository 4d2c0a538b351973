// Malformed CIM-XML never crashes the decoders: random mutations of valid
// messages and a few hostile documents either decode or throw one of the
// library's exceptions. Run under AddressSanitizer in the test build.
#include <gtest/gtest.h>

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

// Decodes as request and as response; only the library's exceptions may come out.
void DecodeBoth(const String& body) {
  for (int which = 0; which < 2; ++which) {
    try {
      if (which == 0) DecodeRequest(body.data(), body.size());
      else DecodeResponse(body.data(), body.size());
    } catch (const Exception&) {
    } catch (const std::exception& e) {
      ADD_FAILURE() << "foreign exception " << e.what() << " for:\n" << body;
    }
  }
}

}  // namespace

TEST(Fuzz, MutatedMessagesDecodeOrThrowCleanly) {
  std::mt19937 rng(20240607);
  auto seeds = Seeds();
  for (const auto& seed : seeds) {
    ASSERT_NO_THROW(DecodeBoth(seed));
    for (int i = 0; i < 1500; ++i) DecodeBoth(Mutate(seed, rng));
  }
}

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
  }
}
