/*
 * Maps absolute paths under an installation root that is read from ZUB_ROOT on every call, so a
 * change to the environment takes effect at once. The C++ forms return strings and throw on a
 * relative path; the C forms copy into the caller's buffer and return null on a bad argument or a
 * short buffer.
 */
#include "zub/zubroot.h"

#include <stdexcept>
#include <cstdlib>
#include <cstring>

namespace {
// The root as the environment gives it, trailing slashes dropped; "" is "/".
std::string RootFromEnv() {
  const char* env = std::getenv("ZUB_ROOT");
  std::string root = env ? env : "";
  while (!root.empty() && root.back() == '/') root.pop_back();
  return root;
}
}  // namespace

std::string zub::Root() { return RootFromEnv(); }

std::string zub::RootPath(const std::string& path) {
  if (path.empty() || path[0] != '/') throw std::invalid_argument("path is not absolute: " + path);
  return RootFromEnv() + path;
}

extern "C" const char* ZUBLIB_GetRoot(char* buf, size_t size) {
  std::string root = RootFromEnv();
  if (!buf || root.size() + 1 > size) return nullptr;
  std::memcpy(buf, root.c_str(), root.size() + 1);
  return buf;
}

extern "C" const char* ZUBLIB_RootPath(const char* path, char* buf, size_t size) {
  if (!path || path[0] != '/' || !buf) return nullptr;
  std::string full = RootFromEnv() + path;
  // The size counts the closing NUL: with ZUB_ROOT "/n1//" and path "/dev/log", the text is
  // "/n1/dev/log", 11 characters, so the buffer needs 12 bytes.
  if (full.size() + 1 > size) return nullptr;
  std::memcpy(buf, full.c_str(), full.size() + 1);
  return buf;
}
