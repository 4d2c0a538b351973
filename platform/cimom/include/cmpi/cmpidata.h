// The provider binding of the CIM object manager: return codes, status,
// strings and data values. Values wrap the CIM library's values, so the
// object manager hands them over without conversion.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "cimxml/cimvalue.h"

typedef uint8_t CMPIUint8;
typedef int8_t CMPISint8;
typedef uint16_t CMPIUint16;
typedef int16_t CMPISint16;
typedef uint32_t CMPIUint32;
typedef int32_t CMPISint32;
typedef uint64_t CMPIUint64;
typedef int64_t CMPISint64;
typedef float CMPIReal32;
typedef double CMPIReal64;
typedef uint8_t CMPIBoolean;
typedef uint16_t CMPIChar16;

// Version carried by the interface tables.
#define CMPICurrentVersion 200

// Return codes: the numbers are the CIM status codes.
enum CMPIrc {
  CMPI_RC_OK = 0,
  CMPI_RC_ERR_FAILED = 1,
  CMPI_RC_ERR_ACCESS_DENIED = 2,
  CMPI_RC_ERR_INVALID_NAMESPACE = 3,
  CMPI_RC_ERR_INVALID_PARAMETER = 4,
  CMPI_RC_ERR_INVALID_CLASS = 5,
  CMPI_RC_ERR_NOT_FOUND = 6,
  CMPI_RC_ERR_NOT_SUPPORTED = 7,
  CMPI_RC_ERR_ALREADY_EXISTS = 11,
  CMPI_RC_ERR_NO_SUCH_PROPERTY = 12,
  CMPI_RC_ERR_TYPE_MISMATCH = 13,
  CMPI_RC_ERR_QUERY_LANGUAGE_NOT_SUPPORTED = 14,
  CMPI_RC_ERR_INVALID_QUERY = 15,
  CMPI_RC_ERR_METHOD_NOT_AVAILABLE = 16,
  CMPI_RC_ERR_METHOD_NOT_FOUND = 17,
};

// Value types of CmpiData. CMPI_chars is a string given as a C string;
// both string kinds travel as CIM strings.
enum CMPIType {
  CMPI_null = 0,
  CMPI_boolean,
  CMPI_char16,
  CMPI_real32,
  CMPI_real64,
  CMPI_uint8,
  CMPI_uint16,
  CMPI_uint32,
  CMPI_uint64,
  CMPI_sint8,
  CMPI_sint16,
  CMPI_sint32,
  CMPI_sint64,
  CMPI_string,
  CMPI_chars,
  CMPI_dateTime,
  CMPI_ref,
  CMPI_instance,
  CMPI_class,
  CMPI_ARRAY = 0x100,  // or-ed with the element type
};

// Status of an operation; providers return it or throw it.
class CmpiStatus {
 public:
  CmpiStatus() : m_rc(CMPI_RC_OK) {}
  explicit CmpiStatus(CMPIrc rc) : m_rc(rc) {}
  CmpiStatus(CMPIrc rc, const char* msg) : m_rc(rc), m_msg(msg ? msg : "") {}
  CMPIrc rc() const { return m_rc; }
  const char* msg() const { return m_msg.c_str(); }

 private:
  CMPIrc m_rc;
  std::string m_msg;
};

// The C form that factories receive.
struct CMPIStatus {
  CMPIrc rc;
  const char* msg;
};

class CmpiString {
 public:
  CmpiString() = default;
  CmpiString(const char* s) : m_s(s ? s : "") {}  // NOLINT
  CmpiString(const std::string& s) : m_s(s) {}   // NOLINT
  const char* charPtr() const { return m_s.c_str(); }
  const std::string& str() const { return m_s; }
  bool equals(const char* o) const { return o && m_s == o; }
  bool equalsIgnoreCase(const char* o) const;
  bool empty() const { return m_s.empty(); }

 private:
  std::string m_s;
};

class CmpiObjectPath;
class CmpiInstance;
class CmpiArray;

// A CIM value as the binding sees it.
class CmpiData {
 public:
  CmpiData() : m_type(CMPI_null) {}
  CmpiData(CMPIUint8 v);    // NOLINT
  CmpiData(CMPISint8 v);    // NOLINT
  CmpiData(CMPIUint16 v);   // NOLINT
  CmpiData(CMPISint16 v);   // NOLINT
  CmpiData(CMPIUint32 v);   // NOLINT
  CmpiData(CMPISint32 v);   // NOLINT
  CmpiData(CMPIUint64 v);   // NOLINT
  CmpiData(CMPISint64 v);   // NOLINT
  CmpiData(CMPIReal32 v);   // NOLINT
  CmpiData(CMPIReal64 v);   // NOLINT
  CmpiData(const char* v);  // NOLINT
  CmpiData(const CmpiString& v);      // NOLINT
  CmpiData(const std::string& v);     // NOLINT
  CmpiData(const CmpiObjectPath& v);  // NOLINT
  CmpiData(const CmpiInstance& v);    // NOLINT
  CmpiData(const CmpiArray& v);       // NOLINT
  static CmpiData Boolean(bool b);
  static CmpiData Char16(CMPIChar16 c);
  // Parses the 25-character datetime form; throws CmpiStatus(INVALID_PARAMETER).
  static CmpiData DateTime(const char* text);
  // Wraps a value of the CIM library (the object manager's side).
  explicit CmpiData(const CimXml::CIMValue& v);

  CMPIType type() const { return m_type; }
  bool isArray() const { return (m_type & CMPI_ARRAY) != 0; }
  bool isNullValue() const { return m_value.isNull(); }

  // Each conversion requires the value's own type and a value; otherwise it
  // throws CmpiStatus(CMPI_RC_ERR_TYPE_MISMATCH).
  operator CMPIUint8() const;
  operator CMPISint8() const;
  operator CMPIUint16() const;
  operator CMPISint16() const;
  operator CMPIUint32() const;
  operator CMPISint32() const;
  operator CMPIUint64() const;
  operator CMPISint64() const;
  operator CMPIReal32() const;
  operator CMPIReal64() const;
  operator CmpiString() const;  // CMPI_string, CMPI_chars and CMPI_dateTime
  operator CmpiObjectPath() const;
  operator CmpiInstance() const;
  operator CmpiArray() const;
  bool getBoolean() const;
  CMPIChar16 getChar16() const;
  const char* getCString() const;  // strings only; valid while this value lives

  const CimXml::CIMValue& getCIMValue() const { return m_value; }
  // Hands the value over to the object manager.
  CimXml::CIMValue takeCIMValue() && { return std::move(m_value); }
  // "(null)" for null values.
  std::string toString() const;

 private:
  CmpiData(const CimXml::CIMValue& v, CMPIType t) : m_type(t), m_value(v) {}
  CMPIType m_type;
  CimXml::CIMValue m_value;
  std::string m_text;  // backing store of getCString for non-string kinds
};

// An array value of one element type.
class CmpiArray {
 public:
  CmpiArray(unsigned size, CMPIType elementType);
  explicit CmpiArray(const CimXml::CIMValue& v);
  unsigned size() const { return static_cast<unsigned>(m_elements.size()); }
  CMPIType elementType() const { return m_type; }
  CmpiData getElementAt(unsigned i) const;
  // The element must be of the array's type (CmpiStatus TYPE_MISMATCH).
  void setElementAt(unsigned i, const CmpiData& v);
  CimXml::CIMValue toCIMValue() const;

 private:
  CMPIType m_type;
  std::vector<CmpiData> m_elements;
};

// Type mapping between the binding and the CIM library.
CMPIType CmpiTypeOf(const CimXml::CIMValue& v);
