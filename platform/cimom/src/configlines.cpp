/*
 * Splits a configuration file into numbered lines, trimmed and free of comments, and resolves file
 * names relative to it. Blank and comment-only lines are skipped but still counted, so the numbers
 * match the file.
 */
#include "configlines.h"

#include <fstream>

bool ReadConfigLines(const std::string& path, std::vector<XCONFIGLINE>& lines) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    size_t hash = line.find('#');
    // A '#' anywhere, even inside a value, ends the line's content.
    if (hash != std::string::npos) line.resize(hash);
    line = TrimConfigText(line);
    if (!line.empty()) lines.push_back({number, line});
  }
  return true;
}

std::string TrimConfigText(const std::string& text) {
  size_t b = text.find_first_not_of(" \t\r");
  if (b == std::string::npos) return std::string();
  size_t e = text.find_last_not_of(" \t\r");
  return text.substr(b, e - b + 1);
}

std::string BesideFile(const std::string& path, const std::string& name) {
  if (name.empty() || name[0] == '/') return name;
  // A path without '/' means the current folder, so "c.conf" with "x.pem" gives "./x.pem".
  std::string dir = path.find('/') == std::string::npos ? "." : path.substr(0, path.rfind('/'));
  return dir + "/" + name;
}
