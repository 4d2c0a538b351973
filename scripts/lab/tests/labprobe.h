// What the lab's tests may expect of the build: the system grows piece by
// piece, and what the lab must show follows what its programs and libraries
// already carry.
#pragma once

#include <sys/stat.h>

#include <string>

#include "zubtest/zubprocess.h"

inline bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Whether `library` defines `name` (demangled), by its dynamic symbol table
// (a piece still missing is stood in for by a definition inside the engine,
// or not defined at all).
inline bool Defines(const std::string& library, const std::string& name) {
  if (!Exists(library)) return false;
  zubtest::XRun r = zubtest::RunProgram({"/usr/bin/nm", "-DC", "--defined-only", library});
  return r.status == 0 && r.out.find(" " + name) != std::string::npos;
}

// The text of the picture a scenario drew, by the .svg path it printed at
// its end; "" when it printed none.
inline std::string ScenarioPicture(const std::string& out) {
  size_t end = out.rfind(".svg\n");
  if (end == std::string::npos) return "";
  size_t begin = out.rfind(' ', end) + 1;
  return zubtest::ReadFile(out.substr(begin, end + 4 - begin));
}
