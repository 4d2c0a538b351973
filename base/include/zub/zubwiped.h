// Bytes of a secret (a clear password, a protected blob) that are wiped
// before their memory goes back.
#pragma once

#include <string.h>

#include <cstddef>
#include <vector>

namespace zub {

struct CWipedBytes {
  std::vector<unsigned char> bytes;
  CWipedBytes() = default;
  explicit CWipedBytes(size_t n) : bytes(n) {}
  CWipedBytes(const CWipedBytes&) = delete;
  CWipedBytes& operator=(const CWipedBytes&) = delete;
  ~CWipedBytes() {
    if (!bytes.empty()) explicit_bzero(bytes.data(), bytes.size());
  }
};

}  // namespace zub
