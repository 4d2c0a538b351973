/*
 * Converts values between the provider binding and the CIM library. CmpiData pairs a CIMValue with
 * a CMPIType tag: constructors set the tag from the C++ argument type, and CmpiTypeOf derives it
 * for values coming from the object manager. Reads check the tag and throw CmpiStatus on a
 * mismatch or a null value, never converting between types. CmpiArray keeps one CmpiData per
 * element and turns them back into one typed CIM array through toCIMValue.
 */
#include "cmpi/cmpidata.h"

#include <strings.h>

#include "cmpi/cmpiobjects.h"

using namespace CimXml;

bool CmpiString::equalsIgnoreCase(const char* o) const { return o && EqualsIgnoreCase(m_s, o); }

CMPIType CmpiTypeOf(const CIMValue& v) {
  // Indexed by the CIM library's type number, so the entries must stay in that enum's order; any
  // type that maps to CMPI_null yields CMPI_null even as an array.
  static const CMPIType kMap[] = {CMPI_null,   CMPI_uint8,   CMPI_sint8,   CMPI_uint16, CMPI_sint16, CMPI_uint32,
                                  CMPI_sint32, CMPI_uint64,  CMPI_sint64,  CMPI_string, CMPI_boolean, CMPI_real32,
                                  CMPI_real64, CMPI_dateTime, CMPI_char16, CMPI_ref,    CMPI_class,   CMPI_instance};
  int t = v.getType();
  // Type numbers outside the table's range yield CMPI_null instead of reading past kMap.
  if (t < 0 || t > EMBEDDEDINSTANCE) return CMPI_null;
  CMPIType base = kMap[t];
  if (base == CMPI_null) return CMPI_null;
  // The array flag is or-ed onto the element type: an array of CMPI_uint32 (7) becomes 7 | 0x100 =
  // 263.
  return v.isArray() ? static_cast<CMPIType>(base | CMPI_ARRAY) : base;
}

CmpiData::CmpiData(CMPIUint8 v) : m_type(CMPI_uint8), m_value(v) {}
CmpiData::CmpiData(CMPISint8 v) : m_type(CMPI_sint8), m_value(v) {}
CmpiData::CmpiData(CMPIUint16 v) : m_type(CMPI_uint16), m_value(v) {}
CmpiData::CmpiData(CMPISint16 v) : m_type(CMPI_sint16), m_value(v) {}
CmpiData::CmpiData(CMPIUint32 v) : m_type(CMPI_uint32), m_value(v) {}
CmpiData::CmpiData(CMPISint32 v) : m_type(CMPI_sint32), m_value(v) {}
CmpiData::CmpiData(CMPIUint64 v) : m_type(CMPI_uint64), m_value(v) {}
CmpiData::CmpiData(CMPISint64 v) : m_type(CMPI_sint64), m_value(v) {}
CmpiData::CmpiData(CMPIReal32 v) : m_type(CMPI_real32), m_value(v) {}
CmpiData::CmpiData(CMPIReal64 v) : m_type(CMPI_real64), m_value(v) {}
// A null C string becomes an empty string value, still tagged CMPI_chars rather than CMPI_null.
CmpiData::CmpiData(const char* v) : m_type(CMPI_chars), m_value(v ? String(v) : String()) {}
CmpiData::CmpiData(const CmpiString& v) : m_type(CMPI_string), m_value(v.str()) {}
CmpiData::CmpiData(const std::string& v) : m_type(CMPI_string), m_value(v) {}
CmpiData::CmpiData(const CmpiObjectPath& v) : m_type(CMPI_ref), m_value(v.getCIMObjectPath()) {}
CmpiData::CmpiData(const CmpiInstance& v) : m_type(CMPI_instance), m_value(v.getCIMInstance()) {}
// The value is built by CmpiArray::toCIMValue, so this constructor throws if any element lacks a
// value or the element type has no case there.
CmpiData::CmpiData(const CmpiArray& v) : m_type(static_cast<CMPIType>(v.elementType() | CMPI_ARRAY)),
                                         m_value(v.toCIMValue()) {}
CmpiData::CmpiData(const CIMValue& v) : m_type(CmpiTypeOf(v)), m_value(v) {}

CmpiData CmpiData::Boolean(bool b) { return CmpiData(CIMValue(b), CMPI_boolean); }
CmpiData CmpiData::Char16(CMPIChar16 c) { return CmpiData(CIMValue(CimXml::Char16(c)), CMPI_char16); }
// Parse failures surface as CmpiStatus with CMPI_RC_ERR_INVALID_PARAMETER and the parser's
// message; a null text is parsed as an empty string.
CmpiData CmpiData::DateTime(const char* text) {
  try {
    return CmpiData(CIMValue(CIMDateTime(text ? text : "")), CMPI_dateTime);
  } catch (const CimXml::Exception& e) {
    throw CmpiStatus(CMPI_RC_ERR_INVALID_PARAMETER, e.what());
  }
}

namespace {
// The message shows the numeric tag: reading a CMPI_string value (13) as CMPIUint8 throws "value
// of type 13 read as CMPI_uint8".
[[noreturn]] void Mismatch(CMPIType have, const char* want) {
  throw CmpiStatus(CMPI_RC_ERR_TYPE_MISMATCH,
                   (std::string("value of type ") + std::to_string(have) + " read as " + want).c_str());
}
}  // namespace

// Each conversion accepts only its exact tag, with no widening: a CMPI_uint8 value read as
// CMPIUint32 throws, as does a correctly tagged value whose CIMValue is null.
#define CMPI_CONVERT(CTYPE, TAG, GETTER)                          \
  CmpiData::operator CTYPE() const {                              \
    if (m_type != TAG || m_value.isNull()) Mismatch(m_type, #TAG); \
    return m_value.GETTER();                                      \
  }

CMPI_CONVERT(CMPIUint8, CMPI_uint8, toUInt8)
CMPI_CONVERT(CMPISint8, CMPI_sint8, toSInt8)
CMPI_CONVERT(CMPIUint16, CMPI_uint16, toUInt16)
CMPI_CONVERT(CMPISint16, CMPI_sint16, toSInt16)
CMPI_CONVERT(CMPIUint32, CMPI_uint32, toUInt32)
CMPI_CONVERT(CMPISint32, CMPI_sint32, toSInt32)
CMPI_CONVERT(CMPIUint64, CMPI_uint64, toUInt64)
CMPI_CONVERT(CMPISint64, CMPI_sint64, toSInt64)
CMPI_CONVERT(CMPIReal32, CMPI_real32, toReal32)
CMPI_CONVERT(CMPIReal64, CMPI_real64, toReal64)

CmpiData::operator CmpiString() const {
  // Null is checked first so a null value of any kind throws; both string kinds read as the string
  // value, and a datetime is rendered to its text form.
  if (m_value.isNull()) Mismatch(m_type, "string");
  if (m_type == CMPI_string || m_type == CMPI_chars) return CmpiString(m_value.toStringValue());
  if (m_type == CMPI_dateTime) return CmpiString(m_value.toCIMDateTime().toString());
  Mismatch(m_type, "string");
}

CmpiData::operator CmpiObjectPath() const {
  if (m_type != CMPI_ref || m_value.isNull()) Mismatch(m_type, "CMPI_ref");
  return CmpiObjectPath(m_value.toCIMObjectPath());
}

CmpiData::operator CmpiInstance() const {
  if (m_type != CMPI_instance || m_value.isNull()) Mismatch(m_type, "CMPI_instance");
  CIMInstance inst = m_value.toCIMInstance();
  // The path is constructed from the instance and an empty String; the CmpiInstance constructor
  // then copies that path's keys into the instance only if the instance has none.
  CIMObjectPath path(String(), inst);
  return CmpiInstance(inst, path);
}

CmpiData::operator CmpiArray() const {
  // Any element type passes as long as the array flag is set.
  if (!isArray() || m_value.isNull()) Mismatch(m_type, "array");
  return CmpiArray(m_value);
}

bool CmpiData::getBoolean() const {
  if (m_type != CMPI_boolean || m_value.isNull()) Mismatch(m_type, "CMPI_boolean");
  return m_value.toBool();
}

CMPIChar16 CmpiData::getChar16() const {
  if (m_type != CMPI_char16 || m_value.isNull()) Mismatch(m_type, "CMPI_char16");
  return m_value.toChar16().getValue();
}

const char* CmpiData::getCString() const {
  if ((m_type != CMPI_string && m_type != CMPI_chars && m_type != CMPI_dateTime) || m_value.isNull())
    Mismatch(m_type, "string");
  // Points into the stored value's first element, so the pointer lasts only as long as this
  // CmpiData and its value.
  return m_value.elements()[0].str.c_str();
}

std::string CmpiData::toString() const { return m_value.toString(); }

// --- arrays -----------------------------------------------------------------

CmpiArray::CmpiArray(unsigned size, CMPIType elementType)
    : m_type(elementType), m_elements(size) {}

// The element tag is CmpiTypeOf with the array flag cleared; each element is rebuilt through the
// constructor for its C++ type, so elements carry the tags a provider would give them.
CmpiArray::CmpiArray(const CIMValue& v) : m_type(static_cast<CMPIType>(CmpiTypeOf(v) & ~CMPI_ARRAY)) {
  for (size_t i = 0; i < v.getArraySize(); ++i) {
    const CIMValue::Element& e = v.elements()[i];
    // Integers come from the element's unsigned or signed field and are narrowed by the cast; a
    // datetime is re-parsed, so malformed text throws CMPI_RC_ERR_INVALID_PARAMETER; a type with
    // no case adds no element.
    switch (v.getType()) {
      case UINT8: m_elements.push_back(CmpiData(static_cast<CMPIUint8>(e.n.u))); break;
      case SINT8: m_elements.push_back(CmpiData(static_cast<CMPISint8>(e.n.s))); break;
      case UINT16: m_elements.push_back(CmpiData(static_cast<CMPIUint16>(e.n.u))); break;
      case SINT16: m_elements.push_back(CmpiData(static_cast<CMPISint16>(e.n.s))); break;
      case UINT32: m_elements.push_back(CmpiData(static_cast<CMPIUint32>(e.n.u))); break;
      case SINT32: m_elements.push_back(CmpiData(static_cast<CMPISint32>(e.n.s))); break;
      case UINT64: m_elements.push_back(CmpiData(static_cast<CMPIUint64>(e.n.u))); break;
      case SINT64: m_elements.push_back(CmpiData(static_cast<CMPISint64>(e.n.s))); break;
      case REAL32: m_elements.push_back(CmpiData(static_cast<CMPIReal32>(e.n.d))); break;
      case REAL64: m_elements.push_back(CmpiData(static_cast<CMPIReal64>(e.n.d))); break;
      case BOOLEAN: m_elements.push_back(CmpiData::Boolean(e.n.b)); break;
      case CHAR16: m_elements.push_back(CmpiData::Char16(static_cast<CMPIChar16>(e.n.u))); break;
      case STRING: m_elements.push_back(CmpiData(e.str)); break;
      case DATETIME: m_elements.push_back(CmpiData::DateTime(e.str.c_str())); break;
      case REFERENCE: m_elements.push_back(CmpiData(CIMValue(e.path()))); break;
      case EMBEDDEDINSTANCE: m_elements.push_back(CmpiData(CIMValue(e.inst()))); break;
      case EMBEDDEDCLASS: m_elements.push_back(CmpiData(CIMValue(e.cls()))); break;
      default: break;
    }
  }
}

CmpiData CmpiArray::getElementAt(unsigned i) const {
  if (i >= m_elements.size()) throw CmpiStatus(CMPI_RC_ERR_INVALID_PARAMETER, "array index out of range");
  return m_elements[i];
}

void CmpiArray::setElementAt(unsigned i, const CmpiData& v) {
  if (i >= m_elements.size()) throw CmpiStatus(CMPI_RC_ERR_INVALID_PARAMETER, "array index out of range");
  // CMPI_chars and CMPI_string count as one kind on both sides: an array created as CMPI_string
  // accepts CmpiData("abc"), tagged CMPI_chars, and the element keeps that tag.
  CMPIType t = v.type() == CMPI_chars ? CMPI_string : v.type();
  CMPIType want = m_type == CMPI_chars ? CMPI_string : m_type;
  if (t != want) Mismatch(v.type(), "array element");
  m_elements[i] = v;
}

CIMValue CmpiArray::toCIMValue() const {
  // sample is never read; its decltype only fixes the CIM array's element type. Every element must
  // hold a value, so CmpiArray(3, CMPI_uint8) with only two elements set throws
  // CMPI_RC_ERR_INVALID_PARAMETER; a size of zero yields an empty typed array.
  auto all = [&](auto getter, auto sample) {
    Array<decltype(sample)> a;
    for (const auto& e : m_elements) {
      if (e.isNullValue()) throw CmpiStatus(CMPI_RC_ERR_INVALID_PARAMETER, "array element without a value");
      a.push_back(getter(e.getCIMValue()));
    }
    return CIMValue(a);
  };
  switch (m_type) {
    case CMPI_uint8: return all([](const CIMValue& v) { return v.toUInt8(); }, uint8_t());
    case CMPI_sint8: return all([](const CIMValue& v) { return v.toSInt8(); }, int8_t());
    case CMPI_uint16: return all([](const CIMValue& v) { return v.toUInt16(); }, uint16_t());
    case CMPI_sint16: return all([](const CIMValue& v) { return v.toSInt16(); }, int16_t());
    case CMPI_uint32: return all([](const CIMValue& v) { return v.toUInt32(); }, uint32_t());
    case CMPI_sint32: return all([](const CIMValue& v) { return v.toSInt32(); }, int32_t());
    case CMPI_uint64: return all([](const CIMValue& v) { return v.toUInt64(); }, uint64_t());
    case CMPI_sint64: return all([](const CIMValue& v) { return v.toSInt64(); }, int64_t());
    case CMPI_real32: return all([](const CIMValue& v) { return v.toReal32(); }, float());
    case CMPI_real64: return all([](const CIMValue& v) { return v.toReal64(); }, double());
    case CMPI_boolean: return all([](const CIMValue& v) { return v.toBool(); }, bool());
    case CMPI_char16: return all([](const CIMValue& v) { return v.toChar16(); }, Char16());
    case CMPI_string:
    case CMPI_chars: return all([](const CIMValue& v) { return v.toStringValue(); }, String());
    case CMPI_dateTime: return all([](const CIMValue& v) { return v.toCIMDateTime(); }, CIMDateTime());
    case CMPI_ref: return all([](const CIMValue& v) { return v.toCIMObjectPath(); }, CIMObjectPath());
    case CMPI_instance: return all([](const CIMValue& v) { return v.toCIMInstance(); }, CIMInstance());
    case CMPI_class: return all([](const CIMValue& v) { return v.toCIMClass(); }, CIMClass());
    // CMPI_null or any other tag without a case cannot form a typed CIM array.
    default: throw CmpiStatus(CMPI_RC_ERR_TYPE_MISMATCH, "array of unknown type");
  }
}
