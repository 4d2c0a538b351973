// Characters XML allows, for the scanner and the writer alike.
#ifndef CIMXML_SRC_XMLCHARS_H
#define CIMXML_SRC_XMLCHARS_H

#include <cstddef>
#include <cstdint>

namespace CimXml {
namespace Xml {

inline bool XmlChar(uint32_t cp) {
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) ||
         (cp >= 0x10000 && cp <= 0x10FFFF);
}

// Length of the multi-byte UTF-8 sequence at p (at most `avail` bytes) of a
// character XML allows, or 0: overlong forms, surrogates and cut sequences
// are refused.
inline size_t Utf8XmlChar(const unsigned char* p, size_t avail) {
  unsigned c = p[0];
  size_t n;
  uint32_t cp;
  if ((c & 0xE0) == 0xC0) { n = 2; cp = c & 0x1Fu; }
  else if ((c & 0xF0) == 0xE0) { n = 3; cp = c & 0x0Fu; }
  else if ((c & 0xF8) == 0xF0) { n = 4; cp = c & 0x07u; }
  else return 0;
  if (avail < n) return 0;
  for (size_t i = 1; i < n; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (p[i] & 0x3Fu);
  }
  static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  return cp >= kMin[n] && XmlChar(cp) ? n : 0;
}

}  // namespace Xml
}  // namespace CimXml

#endif
