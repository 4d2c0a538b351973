// Temporary files of the system: "<root>/tmp/.zubd_<name>-XXXXXX".
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zub/zubproc.h"
#include "zub/zubroot.h"

extern "C" int ZUBLIB_CreateTempFile(char* name) {
  if (!name) return -1;
  char dir[PATH_MAX];
  if (!ZUBLIB_RootPath("/tmp", dir, sizeof dir)) return -1;
  char path[ZUBLIB_TEMP_PATH_MAX];
  int length = std::snprintf(path, sizeof path, "%s/.zubd_%s-XXXXXX", dir, name);
  if (length < 0 || length > ZUBLIB_TEMP_PATH_MAX - 1) return -1;
  int fd = mkostemp(path, O_CLOEXEC);  // mode 0600
  if (fd < 0) return -1;
  std::memcpy(name, path, static_cast<size_t>(length) + 1);
  return fd;
}
