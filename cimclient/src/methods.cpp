/*
 * Runs an extrinsic CIM method on a wrapper's instance and reads its return value as an unsigned
 * integer. InvokeOn builds the object path from the client's namespace and the instance.
 * InvokeForUInt32 calls it and then always converts the return value.
 */
#include "methods.h"

#include "conversion.h"
#include "zubcim/util.h"

namespace ZubCim {

using namespace CimXml;

int InvokeOn(const ObjectBase& object, const char* method, const CIMParamValueArray& in, CIMParamValueArray& out,
             CIMValue& returnValue) {
  CIMObjectPath path(object.client()->nameSpace(), object.instance());
  return Util::invokeMethod(object.client(), path, method, in, out, returnValue);
}

// A method's return value that cannot be read logs "Cauth" where a
// property logs "Caught".
void ReadReturnUInt32(const CIMValue& returnValue, uint32_t& value, const char* unit, int line) {
  value = ReadAs("UInt32", 0xFFFFFFFFu, [&] { return returnValue.toUInt32(); }, unit, line, "Cauth");
}

void ReadReturnUInt64(const CIMValue& returnValue, uint64_t& value, const char* unit, int line) {
  value = ReadAs("UInt64", 0xFFFFFFFFFFFFFFFFull, [&] { return returnValue.toUInt64(); }, unit, line, "Cauth");
}

int InvokeForUInt32(const ObjectBase& object, const char* method, const CIMParamValueArray& in, uint32_t& value,
                    const char* unit, int line) {
  CIMParamValueArray out;
  CIMValue returnValue;
  int result = InvokeOn(object, method, in, out, returnValue);
  // Read even after a failed call. The return value is still null then, so the read logs and
  // leaves all ones, while result keeps the call's error code.
  ReadReturnUInt32(returnValue, value, unit, line);
  return result;
}

}  // namespace ZubCim
