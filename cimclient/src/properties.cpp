/*
 * Each getter hands ReadAs a type name, a value to fall back on and a reader that fetches and
 * converts the named property, so the failure handling and logging for all types sits in ReadAs.
 */
#include "properties.h"

#include "conversion.h"

namespace ZubCim {

using CimXml::CIMInstance;
using CimXml::String;

String StringProperty(const CIMInstance& instance, const char* name, const char* unit, int line) {
  return ReadAs("String", String(), [&] { return instance.getPropertyValue(name).toString(); }, unit, line);
}

uint32_t UInt32Property(const CIMInstance& instance, const char* name, const char* unit, int line) {
  return ReadAs("UInt32", 0xFFFFFFFFu, [&] { return instance.getPropertyValue(name).toUInt32(); }, unit, line);
}

bool BoolProperty(const CIMInstance& instance, const char* name, const char* unit, int line) {
  auto read = [&] {
    CimXml::CIMValue value = instance.getPropertyValue(name);
    // The provider sends the flag as an 8-bit unsigned number.
    if (!value.isNull() && !value.isArray() && value.getType() == CimXml::UINT8) return value.toUInt8() != 0;
    return value.toBool();
  };
  return ReadAs("Bool", true, read, unit, line);
}

}  // namespace ZubCim
