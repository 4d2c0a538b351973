// Property getters of the wrappers: a property's value read as one type,
// with the fixed failure values and the log line (unit and line) of the
// getter. A CIM library exception (an absent, null or differently typed
// value) logs the short text, any other standard exception the text with
// its message.
#pragma once

#include <cstdint>

#include "cimxml/cimobject.h"

namespace ZubCim {

// The value's text form; "(null)" for an absent or null property (no log);
// "" after a logged conversion failure.
CimXml::String StringProperty(const CimXml::CIMInstance& instance, const char* name, const char* unit, int line);
// 0xFFFFFFFF after a logged failure (absent, null or not uint32).
uint32_t UInt32Property(const CimXml::CIMInstance& instance, const char* name, const char* unit, int line);
// true after a logged failure (absent, null, or neither boolean nor uint8).
bool BoolProperty(const CimXml::CIMInstance& instance, const char* name, const char* unit, int line);

}  // namespace ZubCim
