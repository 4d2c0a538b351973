/*
 * Turns an account name into a DN through "key = value" map text: a line keyed by the name gives
 * the DN as written, otherwise the first line keyed "*" is a pattern in which %u becomes the
 * RDN-escaped name and %% a percent sign.
 */
#include "usermap.h"

#include <sstream>

namespace qum {
namespace {
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}
}  // namespace

// E.g. "a,b" becomes "a\,b"; a leading space or '#' and a trailing space are escaped, and a zero
// byte is written as \00.
std::string EscapeRdnValue(const std::string& value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    bool special = c == ',' || c == '+' || c == '"' || c == '\\' || c == '<' || c == '>' || c == ';' ||
                   c == '=' || (i == 0 && (c == ' ' || c == '#')) || (i + 1 == value.size() && c == ' ');
    if (c == '\0') {
      out += "\\00";
      continue;
    }
    if (special) out += '\\';
    out += c;
  }
  return out;
}

bool MapUser(const std::string& map, const std::string& user, std::string* dn) {
  std::istringstream lines(map);
  std::string line, pattern;
  bool havePattern = false;
  while (std::getline(lines, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = Trim(line.substr(0, eq)), value = Trim(line.substr(eq + 1));
    // A matching line with an empty value is passed over, and an exact match wins even when a '*'
    // line came first.
    if (key == user && !value.empty()) {
      *dn = value;
      return true;
    }
    if (key == "*" && !havePattern) {
      pattern = value;
      havePattern = true;
    }
  }
  if (!havePattern || pattern.empty()) return false;
  std::string out;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 'u') {
      out += EscapeRdnValue(user);
      ++i;
    } else if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == '%') {
      out += '%';
      ++i;
    } else {
      out += pattern[i];
    }
  }
  *dn = out;
  return true;
}

}  // namespace qum
