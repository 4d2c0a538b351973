// CIM-XML encoding and decoding: every value type in every place a value
// travels, whole request and response messages, escaping.
#include <gtest/gtest.h>

#include <algorithm>

#include "cimxml/cimxmlcodec.h"
#include "values.h"

using namespace CimXml;
using namespace CimXml::Xml;

namespace {

CIMInstance RoundTripInstance(const CIMInstance& inst) {
  String xml;
  EncodeInstance(xml, inst);
  Document doc(xml.data(), xml.size());
  return DecodeInstance(doc.root());
}

CIMParamValue RoundTripParam(const CIMParamValue& p) {
  String xml;
  EncodeParamValue(xml, p);
  Document doc(xml.data(), xml.size());
  return DecodeParamValue(doc.root());
}

}  // namespace

TEST(Codec, EveryValueTypeSurvivesPropertiesAndParameters) {
  for (const auto& c : testvalues::All()) {
    SCOPED_TRACE(c.name);
    CIMInstance inst("Test_Types");
    inst.setProperty(CIMProperty("v", c.value, c.value.getCIMDataType()));
    CIMInstance back = RoundTripInstance(inst);
    const CIMProperty* p = back.getProperty("v");
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->getValue().equal(c.value)) << p->getValue().toString() << " vs " << c.value.toString();
    EXPECT_EQ(p->getDataType().type, c.value.getType());
    EXPECT_EQ(p->getDataType().isArray, c.value.isArray());

    CIMParamValue pv = RoundTripParam(CIMParamValue("v", c.value));
    EXPECT_TRUE(pv.getValue().equal(c.value)) << pv.getValue().toString();
    EXPECT_EQ(pv.getValue().getType(), c.value.getType());
  }
}

TEST(Codec, KeysKeepTheirTypes) {
  CIMObjectPath inner("Test_Inner", "root/other");
  inner.setKeyValue("Id", CIMValue(uint16_t(3)));
  CIMObjectPath p("Test_Keys");
  p.setKeyValue("S", CIMValue("a<b>&\"c\""));
  p.setKeyValue("U", CIMValue(uint32_t(4294967295u)));
  p.setKeyValue("I", CIMValue(int64_t(-5)));
  p.setKeyValue("B", CIMValue(true));
  p.setKeyValue("D", CIMValue(CIMDateTime("20240101000000.000000+000")));
  p.setKeyValue("R", CIMValue(inner));
  String xml;
  EncodeInstanceName(xml, p);
  Document doc(xml.data(), xml.size());
  CIMObjectPath back = DecodeInstanceName(doc.root());
  EXPECT_EQ(back, p) << back.toString();
  EXPECT_EQ(back.getKeyValue("U").getType(), UINT32);
  EXPECT_EQ(back.getKeyValue("R").toCIMObjectPath().getNameSpace(), "root/other");
}

TEST(Codec, UntypedKeysAreReadByTheirValueType) {
  const char* xml =
      "<INSTANCENAME CLASSNAME=\"C\">"
      "<KEYBINDING NAME=\"a\"><KEYVALUE>x</KEYVALUE></KEYBINDING>"
      "<KEYBINDING NAME=\"b\"><KEYVALUE VALUETYPE=\"numeric\">-4</KEYVALUE></KEYBINDING>"
      "<KEYBINDING NAME=\"c\"><KEYVALUE VALUETYPE=\"numeric\">4</KEYVALUE></KEYBINDING>"
      "<KEYBINDING NAME=\"d\"><KEYVALUE VALUETYPE=\"boolean\">false</KEYVALUE></KEYBINDING>"
      "</INSTANCENAME>";
  Document doc(xml, strlen(xml));
  CIMObjectPath p = DecodeInstanceName(doc.root());
  EXPECT_EQ(p.getKeyValue("a").toStringValue(), "x");
  EXPECT_EQ(p.getKeyValue("b").toSInt64(), -4);
  EXPECT_EQ(p.getKeyValue("c").toUInt64(), 4u);
  EXPECT_EQ(p.getKeyValue("d").toBool(), false);
}

TEST(Codec, TextThatXmlCannotCarryIsRefused) {
  String out;
  EXPECT_NO_THROW(AppendEscaped(out, "tab\tcr\rlf\n\xE2\x82\xAC"));
  EXPECT_EQ(out, "tab\tcr&#13;lf\n\xE2\x82\xAC");
  for (const char* bad : {"nul\x01", "\xFF", "\xC0\x80", "\xED\xA0\x80", "\xEF\xBF\xBE", "\xE2\x82"}) {
    String o;
    EXPECT_THROW(AppendEscaped(o, bad), InvalidArgumentException) << bad;
  }
}

TEST(Codec, IntrinsicRequestsRoundTrip) {
  CIMObjectPath path("Test_Class");
  path.setKeyValue("Name", CIMValue("n"));
  CIMInstance inst("Test_Class");
  inst.setProperty("Name", CIMValue("n"));
  CIMRequest req;
  req.messageId = "42";
  req.method = "Associators";
  req.nameSpace = "root/cimv2";
  req.iparams = {IParamValue::InstanceName("ObjectName", path), IParamValue::ClassName("AssocClass", "Test_Assoc"),
                 IParamValue::Value("Role", "GroupComponent"), IParamValue::Bool("IncludeQualifiers", false),
                 IParamValue::Names("PropertyList", {"a", "b"}),
                 IParamValue::NamedInstance("ModifiedInstance", path, inst), IParamValue::Instance("NewInstance", inst),
                 IParamValue::FromValue("NewValue", CIMValue(path))};
  String body = EncodeRequest(req);
  CIMRequest back = DecodeRequest(body.data(), body.size());
  EXPECT_EQ(back.messageId, "42");
  EXPECT_TRUE(back.intrinsic);
  EXPECT_EQ(back.method, "Associators");
  EXPECT_EQ(back.nameSpace, "root/cimv2");
  ASSERT_EQ(back.iparams.size(), req.iparams.size());
  EXPECT_EQ(back.param("objectname")->path, path);
  EXPECT_EQ(back.stringParam("AssocClass"), "Test_Assoc");
  EXPECT_EQ(back.stringParam("Role"), "GroupComponent");
  EXPECT_FALSE(back.boolParam("IncludeQualifiers", true));
  EXPECT_TRUE(back.boolParam("Absent", true));
  EXPECT_EQ(back.param("PropertyList")->texts, (StringArray{"a", "b"}));
  EXPECT_EQ(back.param("ModifiedInstance")->path, path);
  EXPECT_TRUE(back.param("ModifiedInstance")->instance.equals(inst));
  EXPECT_EQ(back.param("NewValue")->kind, IParamValue::REFERENCE);
  EXPECT_THROW(back.boolParam("Role", false), InvalidArgumentException);
}

TEST(Codec, MethodCallAndResponseRoundTrip) {
  CIMRequest req;
  req.intrinsic = false;
  req.method = "doIt";
  req.nameSpace = "root/cimv2";
  req.target = CIMObjectPath("Test_Class");
  req.target.setKeyValue("Name", CIMValue("n"));
  req.params = {CIMParamValue("a", CIMValue(uint32_t(1))), CIMParamValue("b", CIMValue::nullOf(CIMDataType(STRING)))};
  String body = EncodeRequest(req);
  CIMRequest back = DecodeRequest(body.data(), body.size());
  EXPECT_FALSE(back.intrinsic);
  EXPECT_EQ(back.target.getClassName(), "Test_Class");
  EXPECT_EQ(back.target.getNameSpace(), "root/cimv2");
  ASSERT_EQ(back.params.size(), 2u);
  EXPECT_EQ(back.params[0].getValue().toUInt32(), 1u);
  EXPECT_TRUE(back.params[1].getValue().isNull());
  EXPECT_EQ(back.params[1].getValue().getType(), STRING);

  CIMResponse rsp;
  rsp.intrinsic = false;
  rsp.method = "doIt";
  rsp.returnValue = CIMValue(uint32_t(0));
  rsp.outParams = {CIMParamValue("out", CIMValue(StringArray{"x"}))};
  String rbody;
  EncodeResponse(rbody, rsp, "localhost");
  CIMResponse rback = DecodeResponse(rbody.data(), rbody.size());
  EXPECT_EQ(rback.returnValue.toUInt32(), 0u);
  ASSERT_EQ(rback.outParams.size(), 1u);
  EXPECT_EQ(rback.outParams[0].getValue().toStringArray(), (StringArray{"x"}));
}

TEST(Codec, ResponsesCarryObjectsPathsAndErrors) {
  CIMObjectPath path("Test_Class", "root/cimv2");
  path.setKeyValue("Name", CIMValue("n"));
  CIMInstance inst("Test_Class");
  inst.setProperty("Name", CIMValue("n"));
  CIMResponse rsp;
  rsp.method = "Associators";
  for (auto kind : {ReturnObject::NAMEDINSTANCE, ReturnObject::OBJECTWITHPATH, ReturnObject::OBJECTPATH,
                    ReturnObject::INSTANCENAME}) {
    ReturnObject o;
    o.kind = kind;
    o.path = path;
    o.instance = inst;
    rsp.objects.push_back(o);
  }
  String body;
  EncodeResponse(body, rsp, "server1");
  CIMResponse back = DecodeResponse(body.data(), body.size());
  ASSERT_EQ(back.objects.size(), 4u);
  EXPECT_EQ(back.objects[0].kind, ReturnObject::NAMEDINSTANCE);
  EXPECT_EQ(back.objects[0].instance.getKeys().size(), 1u);  // keys come with the path
  EXPECT_EQ(back.objects[1].kind, ReturnObject::OBJECTWITHPATH);
  EXPECT_EQ(back.objects[1].path.getHost(), "server1");
  EXPECT_EQ(back.objects[1].path.getNameSpace(), "root/cimv2");
  EXPECT_EQ(back.objects[2].kind, ReturnObject::OBJECTPATH);
  EXPECT_EQ(back.objects[3].kind, ReturnObject::INSTANCENAME);

  CIMResponse err;
  err.method = "GetInstance";
  err.errorCode = CIM_ERR_NOT_FOUND;
  err.errorDescription = "no <such> thing";
  String ebody;
  EncodeResponse(ebody, err, "h");
  CIMResponse eback = DecodeResponse(ebody.data(), ebody.size());
  EXPECT_EQ(eback.errorCode, CIM_ERR_NOT_FOUND);
  EXPECT_EQ(eback.errorDescription, "no <such> thing");
}

TEST(Codec, StructuralFaultsAreInvalidNotCrashes) {
  struct Case {
    const char* body;
    bool wellFormed;
  } cases[] = {
      {"", false},
      {"<CIM>", false},
      {"<NOTCIM/>", true},
      {"<CIM><MESSAGE ID=\"1\"/></CIM>", true},
      {"<CIM><MESSAGE ID=\"1\"><MULTIREQ/></MESSAGE></CIM>", true},
      {"<CIM><MESSAGE ID=\"1\"><SIMPLEREQ><IMETHODCALL NAME=\"X\"/></SIMPLEREQ></MESSAGE></CIM>", true},
      {"<CIM><MESSAGE ID=\"1\"><SIMPLEREQ><METHODCALL NAME=\"X\"/></SIMPLEREQ></MESSAGE></CIM>", true},
      {"<CIM><MESSAGE ID=\"1\"><SIMPLEREQ><IMETHODCALL NAME=\"X\"><LOCALNAMESPACEPATH/>"
       "<IPARAMVALUE NAME=\"I\"><INSTANCE/></IPARAMVALUE></IMETHODCALL></SIMPLEREQ></MESSAGE></CIM>",
       true},
      {"<CIM><MESSAGE ID=\"1\"><SIMPLEREQ><METHODCALL NAME=\"X\"><LOCALCLASSPATH><LOCALNAMESPACEPATH/>"
       "<CLASSNAME NAME=\"C\"/></LOCALCLASSPATH><PARAMVALUE NAME=\"p\" PARAMTYPE=\"uint8\"><VALUE>300</VALUE>"
       "</PARAMVALUE></METHODCALL></SIMPLEREQ></MESSAGE></CIM>",
       true},
      {"<CIM><MESSAGE ID=\"1\"><SIMPLEREQ><METHODCALL NAME=\"X\"><LOCALCLASSPATH><LOCALNAMESPACEPATH/>"
       "<CLASSNAME NAME=\"C\"/></LOCALCLASSPATH><PARAMVALUE NAME=\"p\" PARAMTYPE=\"string\" "
       "EmbeddedObject=\"instance\"><VALUE>&lt;INSTANCE</VALUE></PARAMVALUE></METHODCALL></SIMPLEREQ>"
       "</MESSAGE></CIM>",
       true},
      {"<!DOCTYPE x [<!ENTITY a \"aaaa\">]><CIM/>", false},
  };
  for (const auto& c : cases) {
    try {
      DecodeRequest(c.body, strlen(c.body));
      ADD_FAILURE() << "accepted: " << c.body;
    } catch (const XMLParseException&) {
      EXPECT_FALSE(c.wellFormed) << c.body;
    } catch (const Exception& e) {
      EXPECT_TRUE(c.wellFormed) << c.body << ": " << e.what();
    }
  }
}

TEST(Codec, ResponsesDecodeAlikeInAnyPieces) {
  CIMResponse rsp;
  rsp.method = "EnumerateInstances";
  for (const auto& c : testvalues::All()) {
    ReturnObject o;
    o.kind = ReturnObject::NAMEDINSTANCE;
    o.path = CIMObjectPath("Test_Types");
    o.path.setKeyValue("Name", CIMValue(c.name));
    o.instance = CIMInstance("Test_Types");
    o.instance.setProperty(CIMProperty("v", c.value, c.value.getCIMDataType()));
    rsp.objects.push_back(o);
  }
  String body;
  EncodeResponse(body, rsp, "host");
  String whole;
  EncodeResponse(whole, DecodeResponse(body.data(), body.size()), "host");
  EXPECT_EQ(whole, body);
  for (size_t piece : {1, 7, 500, 20000}) {
    for (bool sink : {false, true}) {
      SCOPED_TRACE(std::to_string(piece) + (sink ? " with a sink" : ""));
      Array<ReturnObject> handed;
      ResponseDecoder d(XmlReader::Scanner,
                        sink ? ResponseDecoder::ObjectSink([&](ReturnObject&& o) { handed.push_back(std::move(o)); })
                             : nullptr);
      for (size_t at = 0; at < body.size(); at += piece) d.feed(body.data() + at, std::min(piece, body.size() - at));
      CIMResponse r = d.finish();
      if (sink) {
        EXPECT_TRUE(r.objects.empty());
        r.objects = std::move(handed);
      }
      String again;
      EncodeResponse(again, r, "host");
      EXPECT_EQ(again, body);
    }
  }
}

TEST(Codec, AnErrorAfterHandedOnObjectsIsTheAnswer) {
  CIMResponse rsp;
  rsp.method = "EnumerateInstances";
  ReturnObject o;
  o.instance = CIMInstance("Test_Types");
  rsp.objects.push_back(o);
  rsp.objects.push_back(o);
  String body;
  EncodeResponse(body, rsp, "host");
  body.insert(body.find("</IMETHODRESPONSE>"), "<ERROR CODE=\"6\"/>");
  size_t handed = 0;
  ResponseDecoder d(XmlReader::Scanner, [&](ReturnObject&& r) {
    EXPECT_EQ(r.instance.getClassName(), "Test_Types");
    ++handed;
  });
  d.feed(body.data(), body.size());
  CIMResponse r = d.finish();
  EXPECT_EQ(handed, 2u);
  EXPECT_EQ(r.errorCode, CIM_ERR_NOT_FOUND);
  EXPECT_TRUE(r.objects.empty());
}

TEST(Codec, FaultsOfAResponseAreReportedAtTheEnd) {
  const char* head = "<CIM><MESSAGE ID=\"1\"><SIMPLERSP><METHODRESPONSE NAME=\"M\">";
  const char* tail = "</METHODRESPONSE></SIMPLERSP></MESSAGE></CIM>";
  const char* badParam = "<PARAMVALUE NAME=\"p\" PARAMTYPE=\"uint8\"><VALUE>300</VALUE></PARAMVALUE>";
  enum Outcome { NOT_WELL_FORMED, INVALID, CIM_ERROR_6 };
  struct Case {
    const char* what;
    String body;
    Outcome outcome;
  } cases[] = {
      {"bad value", String(head) + badParam + tail, INVALID},
      // A body that does not parse is the worse fault, wherever it is.
      {"bad value, then broken XML", String(head) + badParam + "<a></b>" + tail, NOT_WELL_FORMED},
      // The server's error makes the rest of the body irrelevant.
      {"bad value, then an error", String(head) + badParam + "<ERROR CODE=\"6\"/>" + tail, CIM_ERROR_6},
      {"error, then a bad value", String(head) + "<ERROR CODE=\"6\"/>" + badParam + tail, CIM_ERROR_6},
      {"bad value, then an error without code", String(head) + badParam + "<ERROR/><ERROR CODE=\"6\"/>" + tail,
       INVALID},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ResponseDecoder d;
    for (char ch : c.body) EXPECT_NO_THROW(d.feed(&ch, 1));
    switch (c.outcome) {
      case NOT_WELL_FORMED:
        EXPECT_THROW(d.finish(), XMLParseException);
        break;
      case INVALID:
        EXPECT_THROW(d.finish(), InvalidArgumentException);
        break;
      case CIM_ERROR_6: {
        CIMResponse r = d.finish();
        EXPECT_EQ(r.errorCode, CIM_ERR_NOT_FOUND);
        EXPECT_TRUE(r.outParams.empty());
      }
    }
  }
}
