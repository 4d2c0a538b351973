/*
 * Turns key=value lines into a map; blank lines and lines that start with # after trimming are
 * skipped.
 */
#include "zub/zubconflines.h"

namespace {

std::string Trim(const std::string& s) {
  const char* ws = " \t\r\n\f\v";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

}  // namespace

std::map<std::string, std::string> zub::ParseConfLines(const std::string& text) {
  std::map<std::string, std::string> conf;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    if (eol == std::string::npos) eol = text.size();
    std::string line = Trim(text.substr(pos, eol - pos));
    pos = eol + 1;
    if (line.empty() || line[0] == '#') continue;
    size_t eq = line.find('=');
    // Splits at the first =, so a = b=c gives key a and value b=c; lines without = are dropped,
    // and a repeated key keeps its last value.
    if (eq != std::string::npos) conf[Trim(line.substr(0, eq))] = Trim(line.substr(eq + 1));
  }
  return conf;
}
