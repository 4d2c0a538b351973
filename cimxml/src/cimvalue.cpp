/*
 * Holds a CIM value of any type as a type tag, an array flag and a null flag, with the data in one
 * Element (m_one) or a vector of them (m_many). Numbers share a union of unsigned, signed, double
 * and bool, while strings and datetimes keep their text in str. References and embedded objects
 * are held as shared const objects in obj. Values come from typed constructors, from text parsed
 * by ElementFromText, or from the ValueAccess entry points, which can take the caller's text by
 * swapping it in. Readers must name the exact type and arrayness, which check enforces.
 */
#include "cimxml/cimvalue.h"

#include <strings.h>

#include <charconv>
#include <cstring>

#include "cimxml/cimobject.h"
#include "valueaccess.h"

namespace CimXml {

namespace {

typedef CIMValue::Element Element;

Element Num(uint64_t u) {
  Element e;
  e.n.u = u;
  return e;
}
Element SNum(int64_t s) {
  Element e;
  e.n.s = s;
  return e;
}
Element Real(double d) {
  Element e;
  e.n.d = d;
  return e;
}
Element Bool(bool b) {
  Element e;
  e.n.u = 0;
  // Clears the whole 64-bit number first so no stale bits remain around b.
  e.n.b = b;
  return e;
}
Element Str(const String& s) {
  Element e;
  e.str = s;
  return e;
}

// The text between b and e without leading and trailing white space.
void Trim(const char*& b, const char*& e) {
  while (b != e && (*b == ' ' || *b == '\t' || *b == '\r' || *b == '\n')) ++b;
  while (e != b && (e[-1] == ' ' || e[-1] == '\t' || e[-1] == '\r' || e[-1] == '\n')) --e;
}

// Never returns, so a switch case may end with it without falling into the next case.
[[noreturn]] void BadText(CIMType t, const String& text) {
  CIMXML_THROW(InvalidArgumentException,
               String("text \"") + text + "\" is no " + CIMTypeName(t) + " value");
}

bool ParseUnsigned(const char* b, const char* e, uint64_t& out) {
  if (b != e && *b == '+') ++b;
  int base = 10;
  // A 0x or 0X prefix switches to hex only when digits follow it. "0x1F" gives 31, while a bare
  // "0x" is read as decimal and fails at the x.
  if (e - b > 2 && b[0] == '0' && (b[1] == 'x' || b[1] == 'X')) {
    b += 2;
    base = 16;
  }
  if (b == e) return false;
  // from_chars takes no sign, so negative text fails here. Values above UINT64_MAX fail with
  // result_out_of_range, and trailing characters fail the ptr test.
  auto r = std::from_chars(b, e, out, base);
  return r.ec == std::errc() && r.ptr == e;
}

bool ParseSigned(const char* b, const char* e, int64_t& out) {
  bool neg = false;
  if (b != e && (*b == '+' || *b == '-')) {
    neg = *b == '-';
    ++b;
  }
  uint64_t mag = 0;
  // The second test refuses a doubled sign as in "-+5", which ParseUnsigned would otherwise strip.
  if (!ParseUnsigned(b, e, mag) || (b != e && *b == '+')) return false;
  if (neg) {
    if (mag > static_cast<uint64_t>(INT64_MAX) + 1) return false;
    // A magnitude of 2^63 is accepted only for negatives and maps straight to INT64_MIN, since it
    // cannot be negated as an int64_t. Hex works too: "-0x80" gives -128.
    out = mag == static_cast<uint64_t>(INT64_MAX) + 1 ? INT64_MIN : -static_cast<int64_t>(mag);
  } else {
    if (mag > static_cast<uint64_t>(INT64_MAX)) return false;
    out = static_cast<int64_t>(mag);
  }
  return true;
}

template <class T>
bool ParseReal(const char* b, const char* e, T& out) {
  if (b == e) return false;
  // A leading '+' is skipped by hand because from_chars rejects it. Out-of-range text such as
  // "1e39" for a float fails with result_out_of_range.
  const char* p = *b == '+' ? b + 1 : b;
  auto r = std::from_chars(p, e, out);
  return r.ec == std::errc() && r.ptr == e;
}

bool Is(const char* b, const char* e, const char* word) {
  size_t n = strlen(word);
  // Whole-text match without regard to ASCII case: "TRUE" passes, "true1" fails.
  return static_cast<size_t>(e - b) == n && strncasecmp(b, word, n) == 0;
}

// The element of type t written as `raw`. A string or datetime element
// takes the text from `take` (the same text as `raw`) when one is given.
Element ElementFromText(CIMType t, const String& raw, String* take) {
  // String and char16 text is used as it stands. Every other type first has surrounding space,
  // tab, CR and LF trimmed.
  switch (t) {
    case STRING: {
      Element e;
      // Swapping hands the caller's text over without a copy. The caller's string receives e.str's
      // previous contents.
      if (take) e.str.swap(*take);
      else e.str = raw;
      return e;
    }
    case CHAR16: {
      Char16 c = Char16::fromUTF8(raw);
      // The round trip rejects empty text and text longer than one character: "ab" reads as 'a',
      // which prints back as "a" and fails.
      if (raw.empty() || c.toString() != raw) BadText(t, raw);
      return Num(c.getValue());
    }
    default:
      break;
  }
  const char* b = raw.data();
  const char* e = b + raw.size();
  Trim(b, e);
  switch (t) {
    case UINT8:
    case UINT16:
    case UINT32:
    case UINT64: {
      uint64_t v = 0;
      // "256" as UINT8 parses to 256, exceeds 0xFF and throws; every width is stored in the same
      // 64-bit field.
      uint64_t max = t == UINT8 ? 0xFFu : t == UINT16 ? 0xFFFFu : t == UINT32 ? 0xFFFFFFFFu : UINT64_MAX;
      if (!ParseUnsigned(b, e, v) || v > max) BadText(t, raw);
      return Num(v);
    }
    case SINT8:
    case SINT16:
    case SINT32:
    case SINT64: {
      int64_t v = 0;
      int64_t lo = t == SINT8 ? INT8_MIN : t == SINT16 ? INT16_MIN : t == SINT32 ? INT32_MIN : INT64_MIN;
      int64_t hi = t == SINT8 ? INT8_MAX : t == SINT16 ? INT16_MAX : t == SINT32 ? INT32_MAX : INT64_MAX;
      // "-129" as SINT8 is below INT8_MIN and throws, and the value is kept as int64 for every
      // width.
      if (!ParseSigned(b, e, v) || v < lo || v > hi) BadText(t, raw);
      return SNum(v);
    }
    case REAL32: {
      float f = 0;
      if (!ParseReal(b, e, f)) BadText(t, raw);
      return Real(f);
    }
    case REAL64: {
      double d = 0;
      if (!ParseReal(b, e, d)) BadText(t, raw);
      return Real(d);
    }
    case BOOLEAN:
      if (Is(b, e, "true")) return Bool(true);
      if (Is(b, e, "false")) return Bool(false);
      // BadText never returns, so this case cannot fall into DATETIME.
      BadText(t, raw);
    case DATETIME: {
      Element el;
      // Swapping is used only when trimming removed nothing. The untrimmed text is validated, and
      // if it is bad, the CIMDateTime constructor is called solely to throw its DateTimeException.
      if (take && b == raw.data() && e == b + raw.size()) {
        if (!CIMDateTime::isValid(raw)) CIMDateTime{raw};  // throws the datetime failure
        el.str.swap(*take);
      } else {
        // Text with surrounding white space is validated after trimming, and what the
        // CIMDateTime's toString returns is stored.
        el.str = CIMDateTime(String(b, e)).toString();
      }
      return el;
    }
    default:
      // References and embedded objects cannot be built from text here.
      CIMXML_THROW(InvalidArgumentException,
                   String("a value of type ") + CIMTypeName(t) + " cannot be made from text");
  }
}

String RealText(double d, bool single) {
  char buf[64];
  // to_chars without a format gives the shortest text that reads back to the same value. REAL32
  // goes through float, so 0.1f prints "0.1" rather than the longer double digits.
  std::to_chars_result r = single ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(d))
                                  : std::to_chars(buf, buf + sizeof buf, d);
  return String(buf, r.ptr);
}

}  // namespace

// A default value is null with type CIMNULL.
CIMValue::CIMValue() : m_type(CIMNULL), m_array(false), m_null(true) {}

// Carries the type and arrayness but stays null, so check still refuses reads.
CIMValue CIMValue::nullOf(const CIMDataType& t) {
  CIMValue v;
  v.m_type = t.type;
  v.m_array = t.isArray;
  return v;
}

#define SCALAR_CTOR(CTYPE, CIMT, MAKE) \
  CIMValue::CIMValue(CTYPE v) : m_type(CIMT), m_array(false), m_null(false), m_one(MAKE) {}

// Each typed constructor makes a non-null scalar, and the C++ width survives only in m_type. A
// null const char* becomes the empty string.
SCALAR_CTOR(uint8_t, UINT8, Num(v))
SCALAR_CTOR(int8_t, SINT8, SNum(v))
SCALAR_CTOR(uint16_t, UINT16, Num(v))
SCALAR_CTOR(int16_t, SINT16, SNum(v))
SCALAR_CTOR(uint32_t, UINT32, Num(v))
SCALAR_CTOR(int32_t, SINT32, SNum(v))
SCALAR_CTOR(uint64_t, UINT64, Num(v))
SCALAR_CTOR(int64_t, SINT64, SNum(v))
SCALAR_CTOR(float, REAL32, Real(v))
SCALAR_CTOR(double, REAL64, Real(v))
SCALAR_CTOR(bool, BOOLEAN, Bool(v))
SCALAR_CTOR(const Char16&, CHAR16, Num(v.getValue()))
SCALAR_CTOR(const String&, STRING, Str(v))
SCALAR_CTOR(const char*, STRING, Str(v ? v : ""))
SCALAR_CTOR(const CIMDateTime&, DATETIME, Str(v.toString()))

CIMValue::CIMValue(const CIMObjectPath& v) : m_type(REFERENCE), m_array(false), m_null(false) {
  // The path is copied into a new shared const object.
  m_one.obj = std::make_shared<const CIMObjectPath>(v);
}
CIMValue::CIMValue(const CIMInstance& v) : m_type(EMBEDDEDINSTANCE), m_array(false), m_null(false) {
  m_one.obj = std::make_shared<const CIMInstance>(v);
}
CIMValue::CIMValue(const CIMClass& v) : m_type(EMBEDDEDCLASS), m_array(false), m_null(false) {
  m_one.obj = std::make_shared<const CIMClass>(v);
}

// An empty input array gives a non-null array of zero elements, which toString prints as "" rather
// than "(null)" and equal keeps apart from a null value.
#define ARRAY_CTOR(CTYPE, CIMT, MAKE)                                                   \
  CIMValue::CIMValue(const Array<CTYPE>& a) : m_type(CIMT), m_array(true), m_null(false) { \
    m_many.reserve(a.size());                                                           \
    for (const auto& v : a) m_many.push_back(MAKE);                                     \
  }

ARRAY_CTOR(uint8_t, UINT8, Num(v))
ARRAY_CTOR(int8_t, SINT8, SNum(v))
ARRAY_CTOR(uint16_t, UINT16, Num(v))
ARRAY_CTOR(int16_t, SINT16, SNum(v))
ARRAY_CTOR(uint32_t, UINT32, Num(v))
ARRAY_CTOR(int32_t, SINT32, SNum(v))
ARRAY_CTOR(uint64_t, UINT64, Num(v))
ARRAY_CTOR(int64_t, SINT64, SNum(v))
ARRAY_CTOR(float, REAL32, Real(v))
ARRAY_CTOR(double, REAL64, Real(v))
ARRAY_CTOR(bool, BOOLEAN, Bool(v))
ARRAY_CTOR(Char16, CHAR16, Num(v.getValue()))
ARRAY_CTOR(String, STRING, Str(v))
ARRAY_CTOR(CIMDateTime, DATETIME, Str(v.toString()))

CIMValue::CIMValue(const Array<CIMObjectPath>& a) : m_type(REFERENCE), m_array(true), m_null(false) {
  // Elements are sized first, then each obj is set from a copy.
  m_many.resize(a.size());
  for (size_t i = 0; i < a.size(); ++i) m_many[i].obj = std::make_shared<const CIMObjectPath>(a[i]);
}
CIMValue::CIMValue(const Array<CIMInstance>& a)
    : m_type(EMBEDDEDINSTANCE), m_array(true), m_null(false) {
  m_many.resize(a.size());
  for (size_t i = 0; i < a.size(); ++i) m_many[i].obj = std::make_shared<const CIMInstance>(a[i]);
}
CIMValue::CIMValue(const Array<CIMClass>& a) : m_type(EMBEDDEDCLASS), m_array(true), m_null(false) {
  m_many.resize(a.size());
  for (size_t i = 0; i < a.size(); ++i) m_many[i].obj = std::make_shared<const CIMClass>(a[i]);
}

// Throws on bad text: InvalidArgumentException, or DateTimeException for a datetime. The result is
// a scalar because m_array stays false from the default constructor.
CIMValue CIMValue::fromText(CIMType t, const String& text) {
  CIMValue v;
  v.m_type = t;
  v.m_null = false;
  v.m_one = ElementFromText(t, text, nullptr);
  return v;
}

CIMValue CIMValue::fromTexts(CIMType t, const StringArray& texts) {
  CIMValue v;
  v.m_type = t;
  v.m_array = true;
  v.m_null = false;
  v.m_many.reserve(texts.size());
  // One bad element throws, and the partly built array is discarded.
  for (const auto& s : texts) v.m_many.push_back(ElementFromText(t, s, nullptr));
  return v;
}

// Null values and scalars both report zero.
size_t CIMValue::getArraySize() const { return m_array && !m_null ? m_many.size() : 0; }

void CIMValue::check(CIMType t, bool array) const {
  // Null values throw whatever type is asked for.
  if (m_null)
    CIMXML_THROW(ValueCastException, String("null value read as ") + CIMTypeName(t) +
                                         (array ? " array" : ""));
  // There is no widening: a UINT8 value read through toUInt16, or a scalar read as an array,
  // throws ValueCastException.
  if (m_type != t || m_array != array)
    CIMXML_THROW(ValueCastException,
                 String("value of type ") + CIMTypeName(m_type) + (m_array ? " array" : "") +
                     " read as " + CIMTypeName(t) + (array ? " array" : ""));
}

// The narrowing casts rely on the element having been range-checked when parsed, or having come
// from the constructor of that width.
uint8_t CIMValue::toUInt8() const { check(UINT8, false); return static_cast<uint8_t>(m_one.n.u); }
int8_t CIMValue::toSInt8() const { check(SINT8, false); return static_cast<int8_t>(m_one.n.s); }
uint16_t CIMValue::toUInt16() const { check(UINT16, false); return static_cast<uint16_t>(m_one.n.u); }
int16_t CIMValue::toSInt16() const { check(SINT16, false); return static_cast<int16_t>(m_one.n.s); }
uint32_t CIMValue::toUInt32() const { check(UINT32, false); return static_cast<uint32_t>(m_one.n.u); }
int32_t CIMValue::toSInt32() const { check(SINT32, false); return static_cast<int32_t>(m_one.n.s); }
uint64_t CIMValue::toUInt64() const { check(UINT64, false); return m_one.n.u; }
int64_t CIMValue::toSInt64() const { check(SINT64, false); return m_one.n.s; }
float CIMValue::toReal32() const { check(REAL32, false); return static_cast<float>(m_one.n.d); }
double CIMValue::toReal64() const { check(REAL64, false); return m_one.n.d; }
bool CIMValue::toBool() const { check(BOOLEAN, false); return m_one.n.b; }
Char16 CIMValue::toChar16() const { check(CHAR16, false); return Char16(static_cast<uint16_t>(m_one.n.u)); }
String CIMValue::toStringValue() const { check(STRING, false); return m_one.str; }
CIMDateTime CIMValue::toCIMDateTime() const { check(DATETIME, false); return CIMDateTime(m_one.str); }
CIMObjectPath CIMValue::toCIMObjectPath() const { check(REFERENCE, false); return m_one.path(); }
CIMInstance CIMValue::toCIMInstance() const { check(EMBEDDEDINSTANCE, false); return m_one.inst(); }
CIMClass CIMValue::toCIMClass() const { check(EMBEDDEDCLASS, false); return m_one.cls(); }

template <class T, class F>
Array<T> CIMValue::arrayOf(CIMType t, F get) const {
  // Checking first means null or mistyped values throw before anything is built.
  check(t, true);
  Array<T> out;
  out.reserve(m_many.size());
  for (const auto& e : m_many) out.push_back(get(e));
  return out;
}

Array<uint8_t> CIMValue::toUInt8Array() const { return arrayOf<uint8_t>(UINT8, [](const Element& e) { return static_cast<uint8_t>(e.n.u); }); }
Array<int8_t> CIMValue::toSInt8Array() const { return arrayOf<int8_t>(SINT8, [](const Element& e) { return static_cast<int8_t>(e.n.s); }); }
Array<uint16_t> CIMValue::toUInt16Array() const { return arrayOf<uint16_t>(UINT16, [](const Element& e) { return static_cast<uint16_t>(e.n.u); }); }
Array<int16_t> CIMValue::toSInt16Array() const { return arrayOf<int16_t>(SINT16, [](const Element& e) { return static_cast<int16_t>(e.n.s); }); }
Array<uint32_t> CIMValue::toUInt32Array() const { return arrayOf<uint32_t>(UINT32, [](const Element& e) { return static_cast<uint32_t>(e.n.u); }); }
Array<int32_t> CIMValue::toSInt32Array() const { return arrayOf<int32_t>(SINT32, [](const Element& e) { return static_cast<int32_t>(e.n.s); }); }
Array<uint64_t> CIMValue::toUInt64Array() const { return arrayOf<uint64_t>(UINT64, [](const Element& e) { return e.n.u; }); }
Array<int64_t> CIMValue::toSInt64Array() const { return arrayOf<int64_t>(SINT64, [](const Element& e) { return e.n.s; }); }
Array<float> CIMValue::toReal32Array() const { return arrayOf<float>(REAL32, [](const Element& e) { return static_cast<float>(e.n.d); }); }
Array<double> CIMValue::toReal64Array() const { return arrayOf<double>(REAL64, [](const Element& e) { return e.n.d; }); }
Array<bool> CIMValue::toBoolArray() const { return arrayOf<bool>(BOOLEAN, [](const Element& e) { return e.n.b; }); }
Array<Char16> CIMValue::toChar16Array() const { return arrayOf<Char16>(CHAR16, [](const Element& e) { return Char16(static_cast<uint16_t>(e.n.u)); }); }
StringArray CIMValue::toStringArray() const { return arrayOf<String>(STRING, [](const Element& e) { return e.str; }); }
Array<CIMDateTime> CIMValue::toCIMDateTimeArray() const { return arrayOf<CIMDateTime>(DATETIME, [](const Element& e) { return CIMDateTime(e.str); }); }
Array<CIMObjectPath> CIMValue::toCIMObjectPathArray() const { return arrayOf<CIMObjectPath>(REFERENCE, [](const Element& e) { return e.path(); }); }
Array<CIMInstance> CIMValue::toCIMInstanceArray() const { return arrayOf<CIMInstance>(EMBEDDEDINSTANCE, [](const Element& e) { return e.inst(); }); }
Array<CIMClass> CIMValue::toCIMClassArray() const { return arrayOf<CIMClass>(EMBEDDEDCLASS, [](const Element& e) { return e.cls(); }); }

String CIMValue::elementText(size_t i) const {
  // A null value prints "(null)" even when it is an array. A scalar ignores i and prints its
  // single element.
  if (m_null) return "(null)";
  if (!m_array) i = 0;
  Elements all = elements();
  // An index at or past the element count throws through ThrowOutOfBounds.
  if (i >= all.size()) ThrowOutOfBounds(__FILE__, __LINE__, i, all.size());
  const Element& e = all[i];
  switch (m_type) {
    case UINT8:
    case UINT16:
    case UINT32:
    case UINT64:
      // Integers print in decimal, so text "0x1F" comes back as "31".
      return std::to_string(e.n.u);
    case SINT8:
    case SINT16:
    case SINT32:
    case SINT64:
      return std::to_string(e.n.s);
    case REAL32:
      return RealText(e.n.d, true);
    case REAL64:
      return RealText(e.n.d, false);
    case BOOLEAN:
      return e.n.b ? "true" : "false";
    case CHAR16:
      return Char16(static_cast<uint16_t>(e.n.u)).toString();
    case STRING:
    case DATETIME:
      // Datetimes print their stored text unchanged.
      return e.str;
    case REFERENCE:
      return e.path().toString();
    case EMBEDDEDINSTANCE:
      return e.inst().toString();
    case EMBEDDEDCLASS:
      return e.cls().toString();
    default:
      return "(null)";
  }
}

String CIMValue::toString() const {
  if (m_null) return "(null)";
  // Array elements are joined by bare commas: elements 1, 2 and 3 give "1,2,3", and an empty array
  // gives an empty string.
  if (!m_array) return elementText(0);
  String out;
  for (size_t i = 0; i < m_many.size(); ++i) {
    if (i) out += ',';
    out += elementText(i);
  }
  return out;
}

bool CIMValue::equal(const CIMValue& o) const {
  // Two nulls are equal whatever their types, and a null never equals a non-null value.
  if (m_null || o.m_null) return m_null && o.m_null;
  Elements mine = elements(), theirs = o.elements();
  if (m_type != o.m_type || m_array != o.m_array || mine.size() != theirs.size()) return false;
  for (size_t i = 0; i < mine.size(); ++i) {
    const Element& a = mine[i];
    const Element& b = theirs[i];
    switch (m_type) {
      case REAL32:
      case REAL64:
        // Values compare as doubles, so NaN never equals itself and 0.0 equals -0.0.
        if (a.n.d != b.n.d) return false;
        break;
      case BOOLEAN:
        if (a.n.b != b.n.b) return false;
        break;
      case STRING:
      case DATETIME:
        if (a.str != b.str) return false;
        break;
      case REFERENCE:
        if (!a.path().equals(b.path())) return false;
        break;
      case EMBEDDEDINSTANCE:
        if (!a.inst().equals(b.inst())) return false;
        break;
      case EMBEDDEDCLASS:
        // Classes are compared through their text forms.
        if (a.cls().toString() != b.cls().toString()) return false;
        break;
      default:
        // Integers and char16 compare the raw 64-bit field, which also covers signed values stored
        // through the union.
        if (a.n.u != b.n.u) return false;
    }
  }
  return true;
}

// --- codec access -----------------------------------------------------------

CIMValue ValueAccess::FromText(CIMType t, String& text) {
  CIMValue v;
  v.m_type = t;
  v.m_null = false;
  // For strings and untrimmed datetimes the caller's text is swapped into the element, so the
  // string passed in is changed.
  v.m_one = ElementFromText(t, text, &text);
  return v;
}

void ValueAccess::AssignText(CIMValue& out, CIMType t, String& text) {
  // The element is built first, so a parse failure throws before out is touched. Clearing m_many
  // drops any earlier array content.
  out.m_one = ElementFromText(t, text, &text);
  out.m_type = t;
  out.m_array = false;
  out.m_null = false;
  out.m_many.clear();
}

// A non-null array with no elements, ready for AppendText.
CIMValue ValueAccess::EmptyArray(CIMType t) {
  CIMValue v;
  v.m_type = t;
  v.m_array = true;
  v.m_null = false;
  return v;
}

void ValueAccess::AppendText(CIMValue& array, String& text) {
  // Parses with the array's own type, and may swap the caller's text out as FromText does.
  array.m_many.push_back(ElementFromText(array.m_type, text, &text));
}

template <class T>
CIMValue ValueAccess::Object(CIMType t, T&& object) {
  CIMValue v;
  v.m_type = t;
  v.m_null = false;
  // The object is moved into a shared const object, leaving the argument moved-from.
  v.m_one.obj = std::make_shared<const T>(std::move(object));
  return v;
}

template <class T>
CIMValue ValueAccess::Objects(CIMType t, Array<T>&& objects) {
  CIMValue v = EmptyArray(t);
  v.m_many.resize(objects.size());
  for (size_t i = 0; i < objects.size(); ++i)
    v.m_many[i].obj = std::make_shared<const T>(std::move(objects[i]));
  return v;
}

CIMValue ValueAccess::Reference(CIMObjectPath&& p) { return Object(REFERENCE, std::move(p)); }

CIMValue ValueAccess::References(Array<CIMObjectPath>&& ps) {
  return Objects(REFERENCE, std::move(ps));
}

CIMValue ValueAccess::Embedded(CIMInstance&& inst) {
  return Object(EMBEDDEDINSTANCE, std::move(inst));
}

CIMValue ValueAccess::Embedded(CIMClass&& cls) { return Object(EMBEDDEDCLASS, std::move(cls)); }

CIMValue ValueAccess::EmbeddedInstances(Array<CIMInstance>&& insts) {
  return Objects(EMBEDDEDINSTANCE, std::move(insts));
}

CIMValue ValueAccess::EmbeddedClasses(Array<CIMClass>&& classes) {
  return Objects(EMBEDDEDCLASS, std::move(classes));
}

}  // namespace CimXml
