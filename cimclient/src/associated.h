// The instances associated with a wrapper's instance, each wrapped like it.
#pragma once

#include <exception>

#include "zub/zublog.h"
#include "zubcim/objectbase.h"
#include "zubcim/util.h"

namespace ZubCim {

// Appends a W per instance of `resultClass` associated with `self` through
// `assocClass`, each sharing self's client. The associators call's result,
// or -1 after a wrapping that threw, logged as "<unit>(<line>.r862): Caught a
// std:exception: ..." (the wrappers appended before it stay).
template <class W>
int AppendAssociated(const ObjectBase& self, const char* resultClass, const char* assocClass,
                     CimXml::Array<CimXml::IntrusiveReference<W>>& out, const char* unit, int line) {
  CimXml::CIMInstanceEnumeration found;
  int result = Util::associators(self.client(), self.instance(), found, resultClass, assocClass);
  if (result != 0) return result;
  try {
    while (found.hasMoreElements())
      out.append(CimXml::IntrusiveReference<W>(new W(found.nextElement(), self.client())));
  } catch (const std::exception& e) {
    ZUBLIB_Log(LOG_ERR, "%s(%d.r862): Caught a std:exception: %s", unit, line, e.what());
    return -1;
  }
  return 0;
}

}  // namespace ZubCim
