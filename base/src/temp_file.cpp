// Temporary files of the system: "<root>/tmp/.zubd_<name>-XXXXXX".
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zub/zublog.h"
#include "zub/zubproc.h"
#include "zub/zubroot.h"

extern "C" int ZUBLIB_CreateTempFile(char* name) {
  if (!name) return -1;
  char dir[PATH_MAX];
  char path[ZUBLIB_TEMP_PATH_MAX];
  int length = -1;
  if (ZUBLIB_RootPath("/tmp", dir, sizeof dir))
    length = std::snprintf(path, sizeof path, "%s/.zubd_%s-XXXXXX", dir, name);
  if (length < 0 || length > ZUBLIB_TEMP_PATH_MAX - 1) {
    errno = ENAMETOOLONG;
    ZUBLIB_Log(LOG_ERR, "ZubLib(402.r862): Cannot create a temporary file for \"%s\": %s", name,
               std::strerror(errno));
    return -1;
  }
  int fd = mkostemp(path, O_CLOEXEC);  // mode 0600
  if (fd < 0) {
    // Callers only translate errno into a status code: this line is the one
    // that names the file and the cause (a full or missing /tmp).
    ZUBLIB_Log(LOG_ERR, "ZubLib(409.r862): Cannot create temporary file %s: %s", path, std::strerror(errno));
    return -1;
  }
  std::memcpy(name, path, static_cast<size_t>(length) + 1);
  return fd;
}
