// CIM data types, the char16 and datetime value classes.
#pragma once

#include <cstdint>
#include <string>

#include "cimxml/cimexception.h"

namespace CimXml {

// Type codes; the numbers are part of the interface (scripts see them).
enum CIMType : int {
  CIMNULL = 0,
  UINT8 = 1,
  SINT8 = 2,
  UINT16 = 3,
  SINT16 = 4,
  UINT32 = 5,
  SINT32 = 6,
  UINT64 = 7,
  SINT64 = 8,
  STRING = 9,
  BOOLEAN = 10,
  REAL32 = 11,
  REAL64 = 12,
  DATETIME = 13,
  CHAR16 = 14,
  REFERENCE = 15,
  EMBEDDEDCLASS = 16,
  EMBEDDEDINSTANCE = 17,
};

// "uint32", "string", "reference", ... ("" for CIMNULL). The embedded kinds
// give "string" (their wire type).
const char* CIMTypeName(CIMType t);
// The type of a wire name ("uint32"); CIMNULL when unknown.
CIMType CIMTypeFromName(const String& name);
CIMType CIMTypeFromName(const char* name);

// A type with its array flag and, for references, the class referred to.
struct CIMDataType {
  CIMType type = CIMNULL;
  bool isArray = false;
  String refClassName;

  CIMDataType() = default;
  CIMDataType(CIMType t, bool array = false) : type(t), isArray(array) {}  // NOLINT
  bool operator==(const CIMDataType& o) const { return type == o.type && isArray == o.isArray; }
  bool operator!=(const CIMDataType& o) const { return !(*this == o); }
};

// One UCS-2 character.
class Char16 {
 public:
  Char16() : m_value(0) {}
  explicit Char16(uint16_t v) : m_value(v) {}
  uint16_t getValue() const { return m_value; }
  // UTF-8 form of the character.
  String toString() const;
  // The first character of a UTF-8 text (0 for an empty text); characters
  // outside the basic plane cannot be held and throw InvalidArgumentException.
  static Char16 fromUTF8(const String& s);
  bool operator==(const Char16& o) const { return m_value == o.m_value; }
  bool operator!=(const Char16& o) const { return m_value != o.m_value; }

 private:
  uint16_t m_value;
};

// A CIM datetime in its 25-character form: a timestamp
// "yyyymmddhhmmss.mmmmmmsutc" (s is '+' or '-', utc the offset in minutes)
// or an interval "ddddddddhhmmss.mmmmmm:000". Digits may be replaced by '*'
// where a field is not significant.
class CIMDateTime {
 public:
  CIMDateTime();  // the zero interval
  // Parses the text; DateTimeException when it is not a valid datetime.
  explicit CIMDateTime(const String& text);
  const String& toString() const { return m_text; }
  bool isInterval() const { return m_text[21] == ':'; }
  // Field access (0 for a field written with '*').
  uint32_t getYear() const;
  uint32_t getMonth() const;
  uint32_t getDay() const;
  uint32_t getDays() const;  // intervals
  uint32_t getHours() const;
  uint32_t getMinutes() const;
  uint32_t getSeconds() const;
  uint32_t getMicroSeconds() const;
  int32_t getUtcOffset() const;  // minutes, timestamps only
  bool operator==(const CIMDateTime& o) const { return m_text == o.m_text; }
  bool operator!=(const CIMDateTime& o) const { return m_text != o.m_text; }
  static bool isValid(const String& text);

 private:
  uint32_t field(size_t pos, size_t len) const;
  String m_text;
};

// True when a and b are equal ignoring ASCII letter case (CIM names).
bool EqualsIgnoreCase(const String& a, const String& b);

}  // namespace CimXml
