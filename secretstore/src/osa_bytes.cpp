// Byte-string helpers.
#include <cstring>

#include "secretstore/osa.h"

// A zero length returns null without calling memchr, so data may then be null.
extern "C" void* OSA_memchr(const void* data, int32_t c, size_t n) {
  return n ? const_cast<void*>(std::memchr(data, c, n)) : nullptr;
}

extern "C" int32_t OSA_memcmp(const void* a, const void* b, size_t n) {
  // The same pointer compares equal without being read; otherwise the result is the difference of
  // the first unequal bytes taken as unsigned, so 0x01 against 0xFF gives -254.
  if (a == b) return 0;
  const auto* x = static_cast<const unsigned char*>(a);
  const auto* y = static_cast<const unsigned char*>(b);
  for (size_t i = 0; i < n; ++i)
    if (x[i] != y[i]) return static_cast<int32_t>(x[i]) - static_cast<int32_t>(y[i]);
  return 0;
}

extern "C" void* OSA_memmove(void* destination, const void* source, size_t n) {
  // With n zero the destination comes back untouched and the library call is skipped, so null
  // pointers pass for an empty move; copy and set below do the same.
  return n ? std::memmove(destination, source, n) : destination;
}

extern "C" void* OSA_memcpy(void* destination, const void* source, size_t n) {
  return n ? std::memcpy(destination, source, n) : destination;
}

extern "C" void* OSA_memset(void* destination, int32_t c, size_t n) {
  return n ? std::memset(destination, c, n) : destination;
}

extern "C" uint32_t OSA_UnicodeLength(const uint16_t* text) {
  if (!text) return 0;
  uint32_t n = 0;
  while (text[n]) ++n;
  return n;
}

extern "C" uint32_t OSA_UnicodeSize(const uint16_t* text) {
  // Counts bytes including the terminator: two units give (2 + 1) * 2 = 6; null gives 0.
  return text ? (OSA_UnicodeLength(text) + 1) * 2 : 0;
}
