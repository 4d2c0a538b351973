// Building LDAP messages byte by byte for the gateway's tests: BER
// tag-length-value with the definite length forms, small integers only.
#pragma once

#include <string>

namespace berbuild {

inline std::string Len(size_t n) {
  if (n < 0x80) return std::string(1, static_cast<char>(n));
  std::string out;
  for (size_t v = n; v; v >>= 8) out.insert(out.begin(), static_cast<char>(v & 0xFF));
  return std::string(1, static_cast<char>(0x80 | out.size())) + out;
}
inline std::string Tlv(unsigned tag, const std::string& content) {
  return std::string(1, static_cast<char>(tag)) + Len(content.size()) + content;
}
// An integer or enumeration below 128.
inline std::string Int(unsigned tag, int v) { return Tlv(tag, std::string(1, static_cast<char>(v))); }
inline std::string Str(const std::string& s) { return Tlv(0x04, s); }
inline std::string Message(int id, const std::string& op) { return Tlv(0x30, Int(0x02, id) + op); }

}  // namespace berbuild
