/*
 * Builds the messages of the library's exceptions. The base keeps file, line, message and code,
 * and CIMException prefixes its message with the status name. Out-of-range indexes throw
 * OutOfBoundsException naming both the index and the size.
 */
#include "cimxml/cimexception.h"

#include <string>

#include "cimxml/cimarray.h"

namespace CimXml {

Exception::Exception(const char* file, int line, const String& message, int errorCode)
    : m_file(file ? file : ""), m_line(line), m_message(message), m_errorCode(errorCode) {}

Exception::~Exception() {}

String Exception::describe() const {
  return String(type()) + ": " + m_message + " (code " + std::to_string(m_errorCode) + ", id " +
         std::to_string(getSubClassId()) + ")";
}

const char* CIMStatusName(int code) {
  // Indexed by CIM status code, so code 6 gives CIM_ERR_NOT_FOUND.
  static const char* const names[] = {
      "CIM_ERR_OK", "CIM_ERR_FAILED", "CIM_ERR_ACCESS_DENIED", "CIM_ERR_INVALID_NAMESPACE",
      "CIM_ERR_INVALID_PARAMETER", "CIM_ERR_INVALID_CLASS", "CIM_ERR_NOT_FOUND",
      "CIM_ERR_NOT_SUPPORTED", "CIM_ERR_CLASS_HAS_CHILDREN", "CIM_ERR_CLASS_HAS_INSTANCES",
      "CIM_ERR_INVALID_SUPERCLASS", "CIM_ERR_ALREADY_EXISTS", "CIM_ERR_NO_SUCH_PROPERTY",
      "CIM_ERR_TYPE_MISMATCH", "CIM_ERR_QUERY_LANGUAGE_NOT_SUPPORTED", "CIM_ERR_INVALID_QUERY",
      "CIM_ERR_METHOD_NOT_AVAILABLE", "CIM_ERR_METHOD_NOT_FOUND"};
  // The table has 18 names, so negative codes and codes from 18 up give CIM_ERR_UNKNOWN.
  if (code >= 0 && code < static_cast<int>(sizeof(names) / sizeof(names[0]))) return names[code];
  return "CIM_ERR_UNKNOWN";
}

// Status 6 with description "no key" gives "CIM_ERR_NOT_FOUND: no key"; an empty description
// leaves the name alone.
static String CIMMessage(int status, const String& description) {
  String m = CIMStatusName(status);
  if (!description.empty()) m += ": " + description;
  return m;
}

CIMException::CIMException(const char* file, int line, int status, const String& description)
    : Exception(file, line, CIMMessage(status, description), status), m_description(description) {}

void ThrowOutOfBounds(const char* file, int line, size_t index, size_t size) {
  throw OutOfBoundsException(file, line,
                             "index " + std::to_string(index) + " outside an array of " +
                                 std::to_string(size));
}

}  // namespace CimXml
