// A CIM value: null, or a single value or an array of one CIM type.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "cimxml/cimarray.h"
#include "cimxml/cimtypes.h"

namespace CimXml {

class CIMObjectPath;
class CIMInstance;
class CIMClass;

class CIMValue {
 public:
  // The null value.
  CIMValue();
  // A null value that still knows its type (a property or parameter
  // declared with a type but without a value). isNull() stays true.
  static CIMValue nullOf(const CIMDataType& t);

  explicit CIMValue(uint8_t v);
  explicit CIMValue(int8_t v);
  explicit CIMValue(uint16_t v);
  explicit CIMValue(int16_t v);
  explicit CIMValue(uint32_t v);
  explicit CIMValue(int32_t v);
  explicit CIMValue(uint64_t v);
  explicit CIMValue(int64_t v);
  explicit CIMValue(float v);
  explicit CIMValue(double v);
  explicit CIMValue(bool v);
  explicit CIMValue(const Char16& v);
  explicit CIMValue(const String& v);
  explicit CIMValue(const char* v);
  explicit CIMValue(const CIMDateTime& v);
  explicit CIMValue(const CIMObjectPath& v);
  explicit CIMValue(const CIMInstance& v);
  explicit CIMValue(const CIMClass& v);

  explicit CIMValue(const Array<uint8_t>& v);
  explicit CIMValue(const Array<int8_t>& v);
  explicit CIMValue(const Array<uint16_t>& v);
  explicit CIMValue(const Array<int16_t>& v);
  explicit CIMValue(const Array<uint32_t>& v);
  explicit CIMValue(const Array<int32_t>& v);
  explicit CIMValue(const Array<uint64_t>& v);
  explicit CIMValue(const Array<int64_t>& v);
  explicit CIMValue(const Array<float>& v);
  explicit CIMValue(const Array<double>& v);
  explicit CIMValue(const Array<bool>& v);
  explicit CIMValue(const Array<Char16>& v);
  explicit CIMValue(const Array<String>& v);
  explicit CIMValue(const Array<CIMDateTime>& v);
  explicit CIMValue(const Array<CIMObjectPath>& v);
  explicit CIMValue(const Array<CIMInstance>& v);
  explicit CIMValue(const Array<CIMClass>& v);

  // A value of type t parsed from its text form; arrays from a list of texts.
  // Embedded objects and references cannot be made from text
  // (InvalidArgumentException), nor can a text that does not fit the type.
  static CIMValue fromText(CIMType t, const String& text);
  static CIMValue fromTexts(CIMType t, const StringArray& texts);

  bool isNull() const { return m_null; }
  bool isArray() const { return m_array; }
  CIMType getType() const { return m_type; }
  CIMDataType getCIMDataType() const { return CIMDataType(m_type, m_array); }
  // Number of elements of an array value (0 for single or null values).
  size_t getArraySize() const;

  // Each getter requires exactly the value's type and a non-null value,
  // otherwise ValueCastException.
  uint8_t toUInt8() const;
  int8_t toSInt8() const;
  uint16_t toUInt16() const;
  int16_t toSInt16() const;
  uint32_t toUInt32() const;
  int32_t toSInt32() const;
  uint64_t toUInt64() const;
  int64_t toSInt64() const;
  float toReal32() const;
  double toReal64() const;
  bool toBool() const;
  Char16 toChar16() const;
  String toStringValue() const;  // a string value as it is
  CIMDateTime toCIMDateTime() const;
  CIMObjectPath toCIMObjectPath() const;
  CIMInstance toCIMInstance() const;
  CIMClass toCIMClass() const;

  Array<uint8_t> toUInt8Array() const;
  Array<int8_t> toSInt8Array() const;
  Array<uint16_t> toUInt16Array() const;
  Array<int16_t> toSInt16Array() const;
  Array<uint32_t> toUInt32Array() const;
  Array<int32_t> toSInt32Array() const;
  Array<uint64_t> toUInt64Array() const;
  Array<int64_t> toSInt64Array() const;
  Array<float> toReal32Array() const;
  Array<double> toReal64Array() const;
  Array<bool> toBoolArray() const;
  Array<Char16> toChar16Array() const;
  StringArray toStringArray() const;
  Array<CIMDateTime> toCIMDateTimeArray() const;
  Array<CIMObjectPath> toCIMObjectPathArray() const;
  Array<CIMInstance> toCIMInstanceArray() const;
  Array<CIMClass> toCIMClassArray() const;

  // Text form: "(null)" for null; decimal integers; "true"/"false"; reals
  // with enough digits to read back the same value; the string itself; the
  // character (UTF-8); the 25-character datetime; the object path's text;
  // the MOF text of an embedded object. Arrays: elements joined by ",".
  String toString() const;
  // Text of element i of an array value, or of the single value (i ignored).
  String elementText(size_t i) const;

  // Same type, same array-ness and equal elements; two nulls are equal.
  bool equal(const CIMValue& o) const;
  bool operator==(const CIMValue& o) const { return equal(o); }
  bool operator!=(const CIMValue& o) const { return !equal(o); }

  // Internal element storage, shared by the codec.
  struct Element {
    union {
      uint64_t u;
      int64_t s;
      double d;
      bool b;
    } n{};
    String str;                        // string, datetime text
    std::shared_ptr<const void> obj;   // reference, embedded instance or class
    const CIMObjectPath& path() const { return *static_cast<const CIMObjectPath*>(obj.get()); }
    const CIMInstance& inst() const { return *static_cast<const CIMInstance*>(obj.get()); }
    const CIMClass& cls() const { return *static_cast<const CIMClass*>(obj.get()); }
  };
  // The elements: none for a null value, one for a single value.
  class Elements {
   public:
    Elements(const Element* b, size_t n) : m_b(b), m_n(n) {}
    const Element* begin() const { return m_b; }
    const Element* end() const { return m_b + m_n; }
    size_t size() const { return m_n; }
    const Element& operator[](size_t i) const { return m_b[i]; }

   private:
    const Element* m_b;
    size_t m_n;
  };
  Elements elements() const {
    if (m_null) return Elements(nullptr, 0);
    return m_array ? Elements(m_many.data(), m_many.size()) : Elements(&m_one, 1);
  }

 private:
  friend struct ValueAccess;
  void check(CIMType t, bool array) const;
  template <class T, class F>
  Array<T> arrayOf(CIMType t, F get) const;

  CIMType m_type;
  bool m_array;
  bool m_null;
  // A single value is kept in place: most values are single, and a value
  // then costs no allocation of its own.
  Element m_one;
  std::vector<Element> m_many;  // elements of an array
};

}  // namespace CimXml
