// The steps of a method call on a wrapper's instance, shared by the
// cluster, resource and remote-file methods.
#pragma once

#include <cstdint>

#include "zubcim/objectbase.h"

namespace ZubCim {

// Util::invokeMethod on the instance's path (the client's namespace and the
// instance's keys); `returnValue` keeps its value when the call fails.
int InvokeOn(const ObjectBase& object, const char* method, const CimXml::CIMParamValueArray& in,
             CimXml::CIMParamValueArray& out, CimXml::CIMValue& returnValue);

// The out-value of a method: all ones, then the return value read as that
// type; a failed reading (a null value after a failed call, another type)
// logs "<unit>(<line>.r862): Cauth an exception converting CIMValue to
// UInt32" (or the standard exception's form with its message) and leaves
// all ones.
void ReadReturnUInt32(const CimXml::CIMValue& returnValue, uint32_t& value, const char* unit, int line);
void ReadReturnUInt64(const CimXml::CIMValue& returnValue, uint64_t& value, const char* unit, int line);

// InvokeOn with a null return value to start from, then ReadReturnUInt32.
int InvokeForUInt32(const ObjectBase& object, const char* method, const CimXml::CIMParamValueArray& in,
                    uint32_t& value, const char* unit, int line);

}  // namespace ZubCim
