// Lines of the configuration file: write, read and look up.
#include <errno.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "secretstore/osacfg.h"
#include "zub/zubproc.h"

namespace {

// One line split into its four fields.
struct XLine {
  char name[OSA_CFG_NAME_MAX + 1];
  char type;
  long length;
  char value[OSA_CFG_LINE_MAX + 1];
};

// Reads and splits the next line; false at the end of the file, on an error
// and for a line without its four fields.
bool NextLine(int fd, XLine* line) {
  char buffer[OSA_CFG_LINE_MAX + 1];
  if (fget_string(buffer, fd) <= 0) return false;
  char colon = 0;
  // The name is read one character longer than allowed: a longer name then
  // fails to meet its colon.
  return std::sscanf(buffer, "%32[^:]%c%c:%ld:%300[^\n]", line->name, &colon, &line->type,
                     &line->length, line->value) == 5 &&
         colon == ':';
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The result of a line for a reader with `capacity` bytes; the value is
// stored into `value` only when `store` is set.
int32_t Evaluate(const XLine& line, void* value, int32_t capacity, bool store) {
  if (line.type == 's') {
    size_t n = std::strlen(line.value) + 1;
    if (store && value && capacity >= 0 && n <= static_cast<size_t>(capacity))
      std::memcpy(value, line.value, n);
    return static_cast<int32_t>(n);
  }
  if (line.type != 'b') return 0;
  if (line.length > capacity) return -1;
  if (line.length <= 0) return static_cast<int32_t>(line.length);
  auto* out = static_cast<unsigned char*>(value);
  long found = 0;
  const char* p = line.value;
  while (*p && found < line.length) {
    int hi = HexDigit(p[0]);
    int lo = hi < 0 ? -1 : HexDigit(p[1]);
    if (lo < 0) break;
    if (store && out) out[found] = static_cast<unsigned char>(hi * 16 + lo);
    ++found;
    p += 2;
    if (*p == ':') ++p;
    else break;
  }
  return found == line.length ? static_cast<int32_t>(line.length) : 0;
}

}  // namespace

extern "C" int32_t OSA_unxCfgWrite(int fd, const char* name, char type, const void* value,
                                   int32_t length) try {
  if (!name) return 0;
  size_t nameLength = std::strlen(name);
  if (nameLength == 0 || nameLength > OSA_CFG_NAME_MAX || std::strpbrk(name, ":\n")) return 0;
  char head[64];
  std::snprintf(head, sizeof head, "%s:%c:%ld", name, type, static_cast<long>(length));
  std::string line = head;
  if (type == 'b') {
    if (length < 0 || (length && !value) ||
        nameLength + 3 * static_cast<size_t>(length) + 8 > OSA_CFG_LINE_MAX)
      return 0;
    const auto* bytes = static_cast<const unsigned char*>(value);
    for (int32_t i = 0; i < length; ++i) {
      char hex[4];
      std::snprintf(hex, sizeof hex, ":%2.2x", bytes[i]);
      line += hex;
    }
    line += '\n';
    return zub::WriteAll(fd, line.data(), line.size()) ? length : -1;
  }
  if (type == 's') {
    const char* text = static_cast<const char*>(value);
    if (!text) return 0;
    size_t textLength = std::strlen(text);
    // A line feed inside the text would start a line of its own.
    if (std::strchr(text, '\n') || nameLength + textLength + 8 > OSA_CFG_LINE_MAX) return 0;
    line += ':';
    line += text;
    line += '\n';
    return zub::WriteAll(fd, line.data(), line.size()) ? static_cast<int32_t>(textLength) : -1;
  }
  return 0;
} catch (...) {
  return -1;
}

extern "C" int32_t fget_string(char* buffer, int fd) {
  int32_t n = 0;
  bool tooLong = false;
  for (;;) {
    char c;
    ssize_t r = read(fd, &c, 1);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      buffer[tooLong ? 0 : n] = '\0';
      return r < 0 ? -1 : 0;
    }
    if (n < OSA_CFG_LINE_MAX) {
      buffer[n++] = c;
    } else {
      tooLong = true;
    }
    if (c == '\n') {
      if (tooLong) {
        buffer[0] = '\0';
        return -1;
      }
      buffer[n] = '\0';
      return n + 1;
    }
  }
}

extern "C" int32_t OSA_unxCfgRead(int fd, char* name, char* type, void* value,
                                  int32_t capacity) {
  XLine line;
  if (!NextLine(fd, &line)) return 0;
  if (name) std::memcpy(name, line.name, std::strlen(line.name) + 1);
  if (type) *type = line.type;
  return Evaluate(line, value, capacity, true);
}

extern "C" int32_t OSA_unxCfgLookup(int fd, const char* key, char* type, void* value,
                                    int32_t capacity) {
  if (!key || lseek(fd, 0, SEEK_SET) != 0) return -1;
  XLine line;
  while (NextLine(fd, &line)) {
    bool match = std::strcmp(line.name, key) == 0;
    // Other lines are measured, not copied, so the caller's buffer holds
    // nothing but the value asked for.
    int32_t rc = Evaluate(line, value, capacity, match);
    if (match) {
      if (type) *type = line.type;
      return rc;
    }
    if (rc == 0) return 0;
  }
  return 0;
}
