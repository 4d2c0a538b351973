/*
 * Takes instances off the enumeration one by one until the named text property matches; on false,
 * instance holds the last one taken.
 */
#include "wrapping.h"

#include "properties.h"
#include "zub/zubnames.h"

namespace ZubCim {

bool NextNamed(CimXml::CIMInstanceEnumeration& found, const char* property, const CimXml::String& name,
               const char* unit, int line, CimXml::CIMInstance& instance) {
  while (found.hasMoreElements()) {
    instance = found.nextElement();
    if (zub::SameName(StringProperty(instance, property, unit, line).c_str(), name.c_str())) return true;
  }
  return false;
}

}  // namespace ZubCim
