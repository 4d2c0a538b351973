// Helpers shared by the secret store's tests: protect and unprotect into
// buffers of exactly the size the store asks for, so that AddressSanitizer
// sees any read or write beyond them.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "secretstore/wyx.h"

namespace secrettest {

using Bytes = std::vector<uint8_t>;

// The engine's bag name, passed with its terminating zero.
inline const char* BagName() { return "QorUPProtect"; }
constexpr uint32_t kBagNameLength = 13;

inline Bytes Pattern(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + 3);
  return b;
}

// Protects `data`; the store's result in *rc and the blob trimmed to its size.
inline Bytes Protect(const Bytes& data, int32_t mode, int32_t* rc,
                     const char* name = BagName(), uint32_t nameLength = kBagNameLength) {
  int32_t size = 0;
  *rc = WyxProtect(name, nameLength, mode, data.data(), static_cast<int32_t>(data.size()),
                   nullptr, &size);
  if (*rc) return {};
  Bytes blob(static_cast<size_t>(size));
  *rc = WyxProtect(name, nameLength, mode, data.data(), static_cast<int32_t>(data.size()),
                   blob.data(), &size);
  if (*rc) return {};
  blob.resize(static_cast<size_t>(size));
  return Bytes(blob.begin(), blob.end());  // exact allocation
}

// Unprotects with the capacity the size query reports; *size as the store
// left it after the real call (or the query, when that failed).
inline Bytes Unprotect(const Bytes& blob, int32_t* rc, uint32_t* size,
                       const char* name = BagName(), uint32_t nameLength = kBagNameLength) {
  *size = 12345;
  *rc = WyxUnprotect(name, nameLength, blob.data(), static_cast<uint32_t>(blob.size()), nullptr,
                     size);
  if (*rc) return {};
  Bytes out(*size ? *size : 1);
  *size = static_cast<uint32_t>(out.size());
  *rc = WyxUnprotect(name, nameLength, blob.data(), static_cast<uint32_t>(blob.size()),
                     out.data(), size);
  if (*rc) return {};
  out.resize(*size);
  return out;
}

inline WyxBlobHeader Header(const Bytes& blob) {
  WyxBlobHeader h;
  std::memcpy(&h, blob.data(), sizeof h);
  return h;
}

inline void SetWord(Bytes& blob, size_t index, uint32_t value) {
  std::memcpy(blob.data() + 4 * index, &value, sizeof value);
}

}  // namespace secrettest
