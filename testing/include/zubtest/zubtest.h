// Helpers shared by the tests of every folder: a private installation root,
// an environment variable set for one scope, a capture of log lines, and the
// hexadecimal text of bytes.
// Child processes and polling are in zubtest/zubprocess.h.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "zub/zublog.h"

namespace zubtest {

// Removes a tree without following links.
inline void RemoveTree(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    if (DIR* dir = opendir(path.c_str())) {
      while (dirent* e = readdir(dir)) {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
        RemoveTree(path + "/" + e->d_name);
      }
      closedir(dir);
    }
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

// A whole file's content ("" when it cannot be read).
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The lowercase hexadecimal text of bytes, two digits a byte.
inline std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// A fresh folder under $TMPDIR (or /tmp), removed with its contents.
class TempDir {
 public:
  explicit TempDir(const char* tag = "zubtest") {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/" + tag + ".XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) std::abort();
    path_ = buf.data();
  }
  ~TempDir() { RemoveTree(path_); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};

// Sets (or unsets, with nullptr) an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    if (old) { had_ = true; old_ = old; }
    if (value) setenv(name, value, 1); else unsetenv(name);
  }
  ~ScopedEnv() {
    if (had_) setenv(name_.c_str(), old_.c_str(), 1); else unsetenv(name_.c_str());
  }

 private:
  std::string name_, old_;
  bool had_ = false;
};

// A private installation root with ZUB_ROOT pointing at it for the scope.
class TempRoot {
 public:
  TempRoot() : dir_("zubroot"), env_("ZUB_ROOT", dir_.path().c_str()) {}
  const std::string& path() const { return dir_.path(); }
  std::string operator/(const std::string& abs) const { return dir_.path() + abs; }
  // Creates the directories of an absolute system path under the root.
  std::string MakeDirs(const std::string& abs) const {
    std::string p = dir_.path();
    size_t pos = 1;
    while (pos <= abs.size()) {
      size_t next = abs.find('/', pos);
      if (next == std::string::npos) next = abs.size();
      p += "/" + abs.substr(pos, next - pos);
      mkdir(p.c_str(), 0755);
      pos = next + 1;
    }
    return p;
  }

 private:
  TempDir dir_;
  ScopedEnv env_;
};

struct LogLine {
  int priority;
  std::string text;
};

// Captures every line written through ZUBLIB_Log while it lives.
class LogCapture {
 public:
  LogCapture() { ZUBLIB_SetLogHook(&LogCapture::Hook, this); }
  ~LogCapture() { ZUBLIB_SetLogHook(nullptr, nullptr); }
  std::vector<LogLine> lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  bool Contains(const std::string& text) const {
    for (const auto& l : lines()) if (l.text.find(text) != std::string::npos) return true;
    return false;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
  }

 private:
  static void Hook(int priority, const char* line, void* ctx) {
    auto* self = static_cast<LogCapture*>(ctx);
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->lines_.push_back({priority, line});
  }
  mutable std::mutex mutex_;
  std::vector<LogLine> lines_;
};

// Build and source folders: the environment (ctest sets ZUB_BUILD_DIR) wins
// over the folders compiled in.
inline std::string BuildDir() {
  const char* d = std::getenv("ZUB_BUILD_DIR");
  return d && *d ? d : ZUBTEST_BUILD_DIR;
}
inline std::string SourceDir() {
  const char* d = std::getenv("ZUB_SOURCE_DIR");
  return d && *d ? d : ZUBTEST_SOURCE_DIR;
}

}  // namespace zubtest
