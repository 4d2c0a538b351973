// The CIM data model: datetimes, value text forms and conversions, paths,
// instances and reference counting.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "cimxml/cimobject.h"
#include "cimxml/cimref.h"

using namespace CimXml;

TEST(DateTime, AcceptsTimestampsAndIntervalsAndRejectsTheRest) {
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {
      {"20240229123456.123456+060", true},
      {"20240229123456.123456-300", true},
      {"00000001020304.000005:000", true},
      {"2024****123456.******+000", true},  // insignificant fields
      {"20241301000000.000000+000", false},  // month 13
      {"20240100000000.000000+000", false},  // day 0
      {"20240101250000.000000+000", false},  // hour 25
      {"00000001020304.000005:001", false},  // interval offset must be 000
      {"20240101000000.000000*000", false},  // bad sign
      {"2024010100000.000000+0000", false},  // dot misplaced
      {"20240101000000.000000+00", false},   // 24 characters
      {"20240101000000.00*000+000", false},  // microseconds: digits after '*'
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CIMDateTime::isValid(c.text), c.valid) << c.text;
    if (c.valid) EXPECT_EQ(CIMDateTime(c.text).toString(), c.text);
    else EXPECT_THROW(CIMDateTime{c.text}, DateTimeException) << c.text;
  }
  CIMDateTime ts("20240229123456.123456-300");
  EXPECT_EQ(ts.getYear(), 2024u);
  EXPECT_EQ(ts.getMonth(), 2u);
  EXPECT_EQ(ts.getMicroSeconds(), 123456u);
  EXPECT_EQ(ts.getUtcOffset(), -300);
  EXPECT_FALSE(ts.isInterval());
  CIMDateTime iv("00000001020304.000005:000");
  EXPECT_TRUE(iv.isInterval());
  EXPECT_EQ(iv.getDays(), 1u);
  EXPECT_EQ(iv.getHours(), 2u);
}

TEST(Value, TextFormsOfEveryType) {
  CIMObjectPath ref("Test_Class", "root/cimv2");
  ref.setKeyValue("Name", CIMValue("a\"b"));
  ref.setKeyValue("Id", CIMValue(uint32_t(7)));
  CIMInstance embedded("Test_Emb");
  embedded.setProperty("P", CIMValue(uint8_t(1)));
  struct Case {
    CIMValue value;
    const char* text;
  } cases[] = {
      {CIMValue(), "(null)"},
      {CIMValue::nullOf(CIMDataType(UINT32)), "(null)"},
      {CIMValue(uint8_t(255)), "255"},
      {CIMValue(int8_t(-128)), "-128"},
      {CIMValue(uint16_t(65535)), "65535"},
      {CIMValue(int16_t(-32768)), "-32768"},
      {CIMValue(uint32_t(4294967295u)), "4294967295"},
      {CIMValue(int32_t(-2147483647 - 1)), "-2147483648"},
      {CIMValue(uint64_t(18446744073709551615ull)), "18446744073709551615"},
      {CIMValue(int64_t(-4294967297ll)), "-4294967297"},
      {CIMValue(1.5f), "1.5"},
      {CIMValue(0.1), "0.1"},
      {CIMValue(true), "true"},
      {CIMValue(false), "false"},
      {CIMValue(Char16(0x20AC)), "\xE2\x82\xAC"},
      {CIMValue("text"), "text"},
      {CIMValue(CIMDateTime("20240101000000.000000+000")), "20240101000000.000000+000"},
      {CIMValue(ref), "root/cimv2:Test_Class.Name=\"a\\\"b\",Id=7"},
      {CIMValue(embedded), "instance of Test_Emb\n{\n\tP = 1;\n};\n"},
      {CIMValue(Array<uint32_t>{1, 2, 3}), "1,2,3"},
      {CIMValue(StringArray{"a", "b"}), "a,b"},
      {CIMValue(Array<uint16_t>{}), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value.toString(), c.text);
}

TEST(Value, GettersDemandTheExactTypeAndAValue) {
  CIMValue u32(uint32_t(5));
  EXPECT_EQ(u32.toUInt32(), 5u);
  EXPECT_THROW(u32.toUInt64(), ValueCastException);
  EXPECT_THROW(u32.toSInt32(), ValueCastException);
  EXPECT_THROW(u32.toUInt32Array(), ValueCastException);
  EXPECT_THROW(CIMValue().toUInt32(), ValueCastException);
  EXPECT_THROW(CIMValue::nullOf(CIMDataType(UINT32)).toUInt32(), ValueCastException);
  EXPECT_THROW(CIMValue(uint8_t(1)).toBool(), ValueCastException);
  EXPECT_EQ(CIMValue(Array<int64_t>{-1, 2}).toSInt64Array(), (Array<int64_t>{-1, 2}));
}

TEST(Value, FromTextChecksRangeAndForm) {
  EXPECT_EQ(CIMValue::fromText(UINT8, "255").toUInt8(), 255);
  EXPECT_EQ(CIMValue::fromText(SINT64, "-9223372036854775808").toSInt64(),
            std::numeric_limits<int64_t>::min());
  EXPECT_EQ(CIMValue::fromText(UINT32, " 0x10 ").toUInt32(), 16u);
  EXPECT_EQ(CIMValue::fromText(BOOLEAN, "True").toBool(), true);
  EXPECT_EQ(CIMValue::fromText(REAL64, "1e-3").toReal64(), 1e-3);
  EXPECT_EQ(CIMValue::fromText(STRING, "  keep  ").toStringValue(), "  keep  ");
  for (auto bad : {std::make_pair(UINT8, "256"), std::make_pair(SINT8, "-129"), std::make_pair(UINT32, "-1"),
                   std::make_pair(UINT64, "18446744073709551616"), std::make_pair(SINT32, "1.5"),
                   std::make_pair(BOOLEAN, "yes"), std::make_pair(REAL32, "abc"), std::make_pair(UINT16, ""),
                   std::make_pair(CHAR16, "ab"), std::make_pair(DATETIME, "2024"),
                   std::make_pair(REFERENCE, "x")}) {
    EXPECT_ANY_THROW(CIMValue::fromText(bad.first, bad.second)) << CIMTypeName(bad.first) << " " << bad.second;
  }
}

TEST(Value, RealTextReadsBackTheSameValue) {
  for (double d : {0.1, 1.0 / 3, 1e-300, -123456.789, 6.02214076e23}) {
    CIMValue v(d);
    EXPECT_EQ(CIMValue::fromText(REAL64, v.toString()).toReal64(), d);
  }
  for (float f : {0.1f, 1.0f / 3, 3.4e38f, -1e-38f}) {
    CIMValue v(f);
    EXPECT_EQ(CIMValue::fromText(REAL32, v.toString()).toReal32(), f);
  }
}

TEST(Array, IndexOutsideThrows) {
  StringArray a{"x"};
  EXPECT_EQ(a[0], "x");
  EXPECT_THROW(a[1], OutOfBoundsException);
  CIMParamValueArray none;
  try {
    none[0];
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.getSubClassId(), CIMEXC_OUT_OF_BOUNDS);
  }
  CIMInstanceEnumeration e;
  EXPECT_FALSE(e.hasMoreElements());
  EXPECT_THROW(e.nextElement(), OutOfBoundsException);
}

TEST(Instance, PropertiesKeysAndPaths) {
  CIMInstance inst("Test_Class");
  inst.setProperty("Name", CIMValue("n1"));
  inst.setProperty("Size", CIMValue(uint64_t(10)));
  CIMObjectPath key("Test_Class");
  key.setKeyValue("Name", CIMValue("n1"));
  inst.setKeys(key.getKeys());
  // Names compare without case; a key follows its property.
  inst.setProperty("NAME", CIMValue("n2"));
  EXPECT_EQ(inst.getPropertyValue("name").toStringValue(), "n2");
  CIMObjectPath p("root/cimv2", inst);
  EXPECT_EQ(p.toString(), "root/cimv2:Test_Class.Name=\"n2\"");
  EXPECT_TRUE(inst.getPropertyValue("Missing").isNull());
  EXPECT_EQ(inst.getPropertyValue("Missing").toString(), "(null)");
  inst.filterProperties({"size"});
  EXPECT_EQ(inst.getProperties().size(), 1u);
  EXPECT_EQ(inst.getProperties()[0].getName(), "Size");

  CIMObjectPath a("Test_Class", "root/cimv2"), b("test_class", "ROOT/cimv2");
  a.setKeyValue("Name", CIMValue("x"));
  b.setKeyValue("name", CIMValue("x"));
  EXPECT_EQ(a, b);
  b.setKeyValue("name", CIMValue("X"));
  EXPECT_NE(a, b);  // values compare with case
}

namespace {
struct Counted : IntrusiveCountableBase {
  explicit Counted(int* d) : deleted(d) {}
  ~Counted() override { ++*deleted; }
  int* deleted;
};
}  // namespace

TEST(Reference, LastReleaseDeletes) {
  int deleted = 0;
  {
    IntrusiveReference<Counted> a(new Counted(&deleted));
    IntrusiveReference<Counted> b = a;
    EXPECT_EQ(a->getRefCount(), 2);
    a.reset();
    EXPECT_EQ(deleted, 0);
  }
  EXPECT_EQ(deleted, 1);
}
