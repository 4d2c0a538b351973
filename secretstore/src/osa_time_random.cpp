// Clock and random bytes.
#include <errno.h>
#include <sys/random.h>
#include <time.h>

#include <cstring>

#include "secretstore/osa.h"

extern "C" unsigned long OSA_GetTODULong(void* ignored) {
  return static_cast<unsigned long>(time(nullptr));
}

extern "C" uint32_t OSA_GetSecMsec(uint32_t* seconds, uint32_t* second) {
  uint32_t now = static_cast<uint32_t>(time(nullptr));
  if (seconds) *seconds = now;
  if (second) *second = now * 10u;
  return now;
}

// Straight from the kernel's CSPRNG. Mixing in clocks and process ids adds
// nothing to it, and when the kernel cannot answer the caller must hear so
// rather than get bytes an observer could guess.
extern "C" int32_t OSA_GetRandom(void* buffer, uint32_t size) {
  if (!buffer || size == 0) return 0;
  auto* p = static_cast<unsigned char*>(buffer);
  size_t got = 0;
  while (got < size) {
    ssize_t n = getrandom(p + got, size - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::memset(buffer, 0, size);
      return -1;
    }
    got += static_cast<size_t>(n);
  }
  return 0;
}
