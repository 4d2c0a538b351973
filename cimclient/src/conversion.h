// Reading a CIM value as one type, with the wrappers' failure value and log
// line when it cannot be read so.
#pragma once

#include <exception>

#include "cimxml/cimobject.h"
#include "zub/zublog.h"

namespace ZubCim {

// `read()`, or `fallback` after it threw: a CIM library exception logs
// "<unit>(<line>.r862): <caught> an exception converting CIMValue to
// <type>", any other standard exception "<unit>(<line>.r862): Caught an
// exception converting CIMValue to <type>: <message>".
template <class T, class Read>
T ReadAs(const char* type, T fallback, Read read, const char* unit, int line, const char* caught = "Caught") {
  try {
    return read();
  } catch (const CimXml::Exception&) {
    ZUBLIB_Log(LOG_ERR, "%s(%d.r862): %s an exception converting CIMValue to %s", unit, line, caught, type);
  } catch (const std::exception& e) {
    ZUBLIB_Log(LOG_ERR, "%s(%d.r862): Caught an exception converting CIMValue to %s: %s", unit, line, type,
               e.what());
  }
  return fallback;
}

}  // namespace ZubCim
