// A value of every CIM type, single and array, for round-trip tests.
#pragma once

#include <string>
#include <vector>

#include "cimxml/cimobject.h"

namespace testvalues {

// name labels the case, and value is the value to round-trip.
struct Case {
  std::string name;
  CimXml::CIMValue value;
};

inline std::vector<Case> All() {
  using namespace CimXml;
  // The key values are a string holding a double quote and a uint64 one above 2^32, which does not
  // fit in 32 bits.
  CIMObjectPath ref("Test_Ref", "root/cimv2");
  ref.setKeyValue("Name", CIMValue("r\"1"));
  ref.setKeyValue("Id", CIMValue(uint64_t(4294967297ull)));
  // The embedded instance's text holds markup characters and quotes. outer nests that instance one
  // level deeper.
  CIMInstance emb("Test_Emb");
  emb.setProperty("Text", CIMValue("<inner & \"quoted\">"));
  emb.setProperty("Count", CIMValue(Array<int16_t>{-1, 2}));
  CIMInstance outer("Test_Outer");
  outer.setProperty("Inner", CIMValue(emb));
  // The embedded class has one null string property carrying a Key qualifier.
  CIMClass cls("Test_EmbClass");
  cls.properties().push_back(CIMProperty("Key", CIMValue::nullOf(CIMDataType(STRING))));
  cls.properties().back().qualifiers().push_back(CIMQualifier("Key", CIMValue(true)));
  // The integers sit at each type's minimum or maximum, and the reals near the float and double
  // limits. The string mixes control characters, XML specials and multi-byte UTF-8. Other cases
  // cover an empty string, an empty array, a string array with an empty element and a comma, and
  // typed nulls of a scalar and of an array.
  return {
      {"uint8", CIMValue(uint8_t(255))},
      {"sint8", CIMValue(int8_t(-128))},
      {"uint16", CIMValue(uint16_t(65535))},
      {"sint16", CIMValue(int16_t(-32768))},
      {"uint32", CIMValue(uint32_t(4294967295u))},
      {"sint32", CIMValue(int32_t(-2147483647 - 1))},
      {"uint64", CIMValue(uint64_t(18446744073709551615ull))},
      {"sint64", CIMValue(int64_t(-9223372036854775807ll - 1))},
      {"real32", CIMValue(3.4028235e38f)},
      {"real64", CIMValue(-2.2250738585072014e-308)},
      {"boolean", CIMValue(true)},
      {"char16", CIMValue(Char16(0x00E9))},
      {"string", CIMValue("tab\t cr\r lf\n <&> \"' \xE2\x82\xAC \xF0\x9F\x98\x80")},
      {"empty string", CIMValue("")},
      {"datetime", CIMValue(CIMDateTime("20241231235959.999999-720"))},
      {"interval", CIMValue(CIMDateTime("99999999235959.000001:000"))},
      {"reference", CIMValue(ref)},
      {"embedded instance", CIMValue(outer)},
      {"embedded class", CIMValue(cls)},
      {"uint8[]", CIMValue(Array<uint8_t>{0, 1, 255})},
      {"sint8[]", CIMValue(Array<int8_t>{-1, 0, 127})},
      {"uint16[]", CIMValue(Array<uint16_t>{7})},
      {"sint16[]", CIMValue(Array<int16_t>{-7, 7})},
      {"uint32[]", CIMValue(Array<uint32_t>{})},
      {"sint32[]", CIMValue(Array<int32_t>{-1, 1})},
      {"uint64[]", CIMValue(Array<uint64_t>{4294967297ull})},
      {"sint64[]", CIMValue(Array<int64_t>{-4294967297ll})},
      {"real32[]", CIMValue(Array<float>{0.1f, -0.5f})},
      {"real64[]", CIMValue(Array<double>{0.1, 1e300})},
      {"boolean[]", CIMValue(Array<bool>{true, false})},
      {"char16[]", CIMValue(Array<Char16>{Char16('a'), Char16(0x4E2D)})},
      {"string[]", CIMValue(StringArray{"a", "", "c,d"})},
      {"datetime[]", CIMValue(Array<CIMDateTime>{CIMDateTime("20240101000000.000000+000")})},
      {"reference[]", CIMValue(Array<CIMObjectPath>{ref, CIMObjectPath("Test_Other")})},
      {"embedded instance[]", CIMValue(Array<CIMInstance>{emb, emb})},
      {"null uint32", CIMValue::nullOf(CIMDataType(UINT32))},
      {"null string[]", CIMValue::nullOf(CIMDataType(STRING, true))},
  };
}

}  // namespace testvalues
