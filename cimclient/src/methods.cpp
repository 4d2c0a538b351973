#include "methods.h"

#include <exception>

#include "zub/zublog.h"
#include "zubcim/util.h"

namespace ZubCim {

using namespace CimXml;

int InvokeOn(const ObjectBase& object, const char* method, const CIMParamValueArray& in, CIMParamValueArray& out,
             CIMValue& returnValue) {
  CIMObjectPath path(object.client()->nameSpace(), object.instance());
  return Util::invokeMethod(object.client(), path, method, in, out, returnValue);
}

void ReadReturnUInt32(const CIMValue& returnValue, uint32_t& value, const char* unit, int line) {
  value = 0xFFFFFFFFu;
  try {
    value = returnValue.toUInt32();
  } catch (const CimXml::Exception&) {
    ZUBLIB_Log(LOG_ERR, "%s(%d.r862): Cauth an exception converting CIMValue to UInt32", unit, line);
  } catch (const std::exception& e) {
    ZUBLIB_Log(LOG_ERR, "%s(%d.r862): Caught an exception converting CIMValue to UInt32: %s", unit, line, e.what());
  }
}

void ReadReturnUInt64(const CIMValue& returnValue, uint64_t& value, const char* unit, int line) {
  value = 0xFFFFFFFFFFFFFFFFull;
  try {
    value = returnValue.toUInt64();
  } catch (const CimXml::Exception&) {
    ZUBLIB_Log(LOG_ERR, "%s(%d.r862): Cauth an exception converting CIMValue to UInt64", unit, line);
  } catch (const std::exception& e) {
    ZUBLIB_Log(LOG_ERR, "%s(%d.r862): Caught an exception converting CIMValue to UInt64: %s", unit, line, e.what());
  }
}

int InvokeForUInt32(const ObjectBase& object, const char* method, const CIMParamValueArray& in, uint32_t& value,
                    const char* unit, int line) {
  CIMParamValueArray out;
  CIMValue returnValue;
  int result = InvokeOn(object, method, in, out, returnValue);
  ReadReturnUInt32(returnValue, value, unit, line);
  return result;
}

}  // namespace ZubCim
