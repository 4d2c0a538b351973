/*
 * Maps CIM type tags to and from their XML names, compares names without regard to ASCII case,
 * converts single char16 values to and from UTF-8, and checks and reads the fixed 25-character CIM
 * datetime text. CIMDateTime keeps its text as given. Its constructor validates that text once
 * through isValid, after which the getters read digits straight from fixed positions without
 * further checks.
 */
#include "cimxml/cimtypes.h"

#include <string.h>
#include <strings.h>

namespace CimXml {

namespace {
// Indexed by the CIMType value, so the order must follow the enum. Slot 0 is the empty name used
// for CIMNULL, and the two entries after "reference" also read "string".
const char* const kTypeNames[] = {"",       "uint8",   "sint8",  "uint16",   "sint16",   "uint32",
                                  "sint32", "uint64",  "sint64", "string",   "boolean",  "real32",
                                  "real64", "datetime", "char16", "reference", "string", "string"};
}

const char* CIMTypeName(CIMType t) {
  // Out-of-range tags give the empty name rather than reading past the table.
  if (t < CIMNULL || t > EMBEDDEDINSTANCE) return "";
  return kTypeNames[t];
}

CIMType CIMTypeFromName(const String& name) {
  // Only UINT8 through REFERENCE are searched, so the later "string" entries are never matched and
  // "string" yields the earlier slot. An unknown name gives CIMNULL.
  for (int t = UINT8; t <= REFERENCE; ++t)
    if (name == kTypeNames[t]) return static_cast<CIMType>(t);
  return CIMNULL;
}

CIMType CIMTypeFromName(const char* name) {
  for (int t = UINT8; t <= REFERENCE; ++t)
    if (name[0] == kTypeNames[t][0] && strcmp(name, kTypeNames[t]) == 0) return static_cast<CIMType>(t);
  return CIMNULL;
}

bool EqualsIgnoreCase(const String& a, const String& b) {
  if (a.size() != b.size()) return false;
  // Names mostly differ in their first letter already.
  if (!a.empty() && ((a[0] ^ b[0]) & ~0x20) != 0) return false;
  return strncasecmp(a.data(), b.data(), a.size()) == 0;
}

String Char16::toString() const {
  String out;
  uint32_t c = m_value;
  // Writes UTF-8 in one to three bytes; for example, 0xE9 gives 0xC3 0xA9.
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

Char16 Char16::fromUTF8(const String& s) {
  // Only the first character is read and trailing bytes are ignored here. Empty text gives the
  // default Char16.
  if (s.empty()) return Char16();
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t n = s.size();
  if (p[0] < 0x80) return Char16(p[0]);
  if ((p[0] & 0xE0) == 0xC0 && n >= 2 && (p[1] & 0xC0) == 0x80) {
    uint32_t c = ((p[0] & 0x1Fu) << 6) | (p[1] & 0x3Fu);
    // Overlong two-byte forms, which decode below 0x80, fall through to the exception.
    if (c >= 0x80) return Char16(static_cast<uint16_t>(c));
  } else if ((p[0] & 0xF0) == 0xE0 && n >= 3 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
    uint32_t c = ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
    // Three-byte forms must decode to at least 0x800 and lie outside 0xD800–0xDFFF.
    if (c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) return Char16(static_cast<uint16_t>(c));
  }
  CIMXML_THROW(InvalidArgumentException, "text does not begin with a character a char16 can hold");
}

// --- datetime ---------------------------------------------------------------

namespace {
bool DigitOrStar(char c) { return (c >= '0' && c <= '9') || c == '*'; }

// A field is all digits or all asterisks; with digits it must lie in range.
bool FieldOk(const String& t, size_t pos, size_t len, uint32_t lo, uint32_t hi) {
  // The first character decides whether the field must be all asterisks. "1*" fails, while "**"
  // passes without a range check.
  bool star = t[pos] == '*';
  uint32_t v = 0;
  for (size_t i = pos; i < pos + len; ++i) {
    if (!DigitOrStar(t[i]) || (t[i] == '*') != star) return false;
    if (!star) v = v * 10 + static_cast<uint32_t>(t[i] - '0');
  }
  return star || (v >= lo && v <= hi);
}
}  // namespace

bool CIMDateTime::isValid(const String& t) {
  // The layout is 14 digits, '.', six microsecond characters, then either '+' or '-' with three
  // offset digits for a point in time, or ":000" for an interval.
  if (t.size() != 25 || t[14] != '.') return false;
  // Microseconds may be partly significant: digits followed by asterisks.
  bool star = false;
  // "12****" passes, but "*1****" fails because a digit follows an asterisk.
  for (size_t i = 15; i < 21; ++i) {
    if (!DigitOrStar(t[i])) return false;
    if (t[i] == '*') star = true;
    else if (star) return false;
  }
  if (t[21] == ':') {
    // An interval has an eight-digit day count and allows seconds up to 59, while a point in time
    // allows 60.
    return t.compare(22, 3, "000") == 0 && FieldOk(t, 0, 8, 0, 99999999) &&
           FieldOk(t, 8, 2, 0, 23) && FieldOk(t, 10, 2, 0, 59) && FieldOk(t, 12, 2, 0, 59);
  }
  if (t[21] != '+' && t[21] != '-') return false;
  // The offset digits may not be asterisks.
  for (size_t i = 22; i < 25; ++i)
    if (t[i] < '0' || t[i] > '9') return false;
  return FieldOk(t, 0, 4, 0, 9999) && FieldOk(t, 4, 2, 1, 12) && FieldOk(t, 6, 2, 1, 31) &&
         FieldOk(t, 8, 2, 0, 23) && FieldOk(t, 10, 2, 0, 59) && FieldOk(t, 12, 2, 0, 60);
}

// The default is the zero-length interval.
CIMDateTime::CIMDateTime() : m_text("00000000000000.000000:000") {}

CIMDateTime::CIMDateTime(const String& text) : m_text(text) {
  if (!isValid(text)) CIMXML_THROW(DateTimeException, "not a CIM datetime: \"" + text + "\"");
}

uint32_t CIMDateTime::field(size_t pos, size_t len) const {
  uint32_t v = 0;
  for (size_t i = pos; i < pos + len; ++i) {
    // Reading stops at the first '*', so microseconds "12****" give 12 and an all-asterisk field
    // gives 0.
    if (m_text[i] == '*') break;
    v = v * 10 + static_cast<uint32_t>(m_text[i] - '0');
  }
  return v;
}

// Calendar getters give 0 for intervals, and getDays gives 0 for points in time.
uint32_t CIMDateTime::getYear() const { return isInterval() ? 0 : field(0, 4); }
uint32_t CIMDateTime::getMonth() const { return isInterval() ? 0 : field(4, 2); }
uint32_t CIMDateTime::getDay() const { return isInterval() ? 0 : field(6, 2); }
uint32_t CIMDateTime::getDays() const { return isInterval() ? field(0, 8) : 0; }
uint32_t CIMDateTime::getHours() const { return field(8, 2); }
uint32_t CIMDateTime::getMinutes() const { return field(10, 2); }
uint32_t CIMDateTime::getSeconds() const { return field(12, 2); }
uint32_t CIMDateTime::getMicroSeconds() const { return field(15, 6); }
int32_t CIMDateTime::getUtcOffset() const {
  if (isInterval()) return 0;
  int32_t v = static_cast<int32_t>(field(22, 3));
  // The sign comes from position 21, which is '+' or '-' for any valid point in time.
  return m_text[21] == '-' ? -v : v;
}

}  // namespace CimXml
