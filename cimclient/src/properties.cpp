#include "properties.h"

#include <exception>

#include "zub/zublog.h"

namespace ZubCim {

using CimXml::CIMInstance;
using CimXml::String;

String StringProperty(const CIMInstance& instance, const char* name, const char* unit, int line) {
  try {
    return instance.getPropertyValue(name).toString();
  } catch (const CimXml::Exception&) {
    ZUBLIB_Log(LOG_ERR, "%s(%d.r862): Caught an exception converting CIMValue to String", unit, line);
  } catch (const std::exception& e) {
    ZUBLIB_Log(LOG_ERR, "%s(%d.r862): Caught an exception converting CIMValue to String: %s", unit, line, e.what());
  }
  return String();
}

uint32_t UInt32Property(const CIMInstance& instance, const char* name, const char* unit, int line) {
  try {
    return instance.getPropertyValue(name).toUInt32();
  } catch (const CimXml::Exception&) {
    ZUBLIB_Log(LOG_ERR, "%s(%d.r862): Caught an exception converting CIMValue to UInt32", unit, line);
  } catch (const std::exception& e) {
    ZUBLIB_Log(LOG_ERR, "%s(%d.r862): Caught an exception converting CIMValue to UInt32: %s", unit, line, e.what());
  }
  return 0xFFFFFFFFu;
}

bool BoolProperty(const CIMInstance& instance, const char* name, const char* unit, int line) {
  try {
    CimXml::CIMValue value = instance.getPropertyValue(name);
    // The provider sends the flag as an 8-bit unsigned number.
    if (!value.isNull() && !value.isArray() && value.getType() == CimXml::UINT8) return value.toUInt8() != 0;
    return value.toBool();
  } catch (const CimXml::Exception&) {
    ZUBLIB_Log(LOG_ERR, "%s(%d.r862): Caught an exception converting CIMValue to Bool", unit, line);
  } catch (const std::exception& e) {
    ZUBLIB_Log(LOG_ERR, "%s(%d.r862): Caught an exception converting CIMValue to Bool: %s", unit, line, e.what());
  }
  return true;
}

}  // namespace ZubCim
