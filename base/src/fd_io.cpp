// Whole reads and writes on a descriptor.
#include <unistd.h>

#include <cerrno>

#include "zub/zubproc.h"

// Loops until size bytes arrive, end of file or an error other than EINTR; a short count alone
// does not tell end of file from an error.
size_t zub::ReadUpTo(int fd, void* buf, size_t size) {
  size_t length = 0;
  while (length < size) {
    ssize_t n = read(fd, static_cast<char*>(buf) + length, size - length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    length += static_cast<size_t>(n);
  }
  return length;
}

bool zub::WriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // A write of zero bytes would otherwise loop forever, so it fails with EIO.
    if (n == 0) {
      errno = EIO;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}
