// The files of lines the object manager reads (its configuration, the
// providers' registration): '#' starts a comment, white space around a
// line does not count, blank lines are passed over; a relative file name
// in them is taken from the file's own folder.
#pragma once

#include <string>
#include <vector>

struct XCONFIGLINE {
  int number;  // from 1
  std::string text;
};

// The lines that hold something; false when the file cannot be read.
bool ReadConfigLines(const std::string& path, std::vector<XCONFIGLINE>& lines);
// `text` without blanks, tabs and carriage returns around it.
std::string TrimConfigText(const std::string& text);
// `name` itself when it is absolute (or empty), else beside the file `path`.
std::string BesideFile(const std::string& path, const std::string& name);
