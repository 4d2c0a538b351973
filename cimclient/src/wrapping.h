// The steps the object wrappers share around their instances: making a
// wrapper, wrapping every instance of a class, picking an instance by name
// and acting on an object found by name.
#pragma once

#include <exception>
#include <new>

#include "zub/zublog.h"
#include "zubcim/objectbase.h"
#include "zubcim/util.h"

namespace ZubCim {

// Makes a W of the instance that `take` gives into `out`; false after a
// throw (the instance's taking included), logged as "<unit>(<line>.r862):
// Caught a std:exception: ...".
template <class W, class Take>
bool Wrap(Take take, const ClientRef& client, CimXml::IntrusiveReference<W>& out, const char* unit, int line) {
  try {
    out = CimXml::IntrusiveReference<W>(new W(take(), client));
    return true;
  } catch (const std::exception& e) {
    ZUBLIB_Log(LOG_ERR, "%s(%d.r862): Caught a std:exception: %s", unit, line, e.what());
  }
  return false;
}

// `out` emptied, then a wrapper per instance of `className`, each made by
// `make` (which returns null when memory runs out). The enumeration's
// result, or -1 with `noMemory` logged as critical when a wrapper could not
// be made (those made before it stay).
template <class W, class Make>
int WrapAll(const ClientRef& client, const char* className, CimXml::Array<CimXml::IntrusiveReference<W>>& out,
            Make make, const char* noMemory) {
  out.clear();
  CimXml::CIMInstanceEnumeration found;
  int result = Util::enumerateInstances(client, className, found);
  if (result != 0) return result;
  while (found.hasMoreElements()) {
    W* wrapper = nullptr;
    try {
      wrapper = make(found.nextElement());
      if (wrapper) out.append(CimXml::IntrusiveReference<W>(wrapper));
    } catch (const std::bad_alloc&) {
      wrapper = nullptr;
    }
    if (!wrapper) {
      ZUBLIB_Log(LOG_CRIT, "%s", noMemory);
      return -1;
    }
  }
  return 0;
}

// Takes instances from `found` up to the first whose text property
// `property` (read as its getter at <unit>/<line> reads it) names `name`,
// letter case ignored; false when none does.
bool NextNamed(CimXml::CIMInstanceEnumeration& found, const char* property, const CimXml::String& name,
               const char* unit, int line, CimXml::CIMInstance& instance);

// Finds the object named `name` with `find` and calls `call` on it; the
// find's result when it fails.
template <class W, class Call>
int CallOnFound(int (*find)(const ClientRef&, const CimXml::String&, CimXml::IntrusiveReference<W>&),
                const ClientRef& client, const CimXml::String& name, Call call) {
  CimXml::IntrusiveReference<W> object;
  int result = find(client, name, object);
  return result != 0 ? result : call(*object);
}

}  // namespace ZubCim
