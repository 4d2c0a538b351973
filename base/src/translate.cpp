#include <cerrno>
#include <cstring>

#include "zub/zuberror.h"
#include "zub/zublog.h"

namespace {
// Only the first 24 errno numbers have entries; every other one is unknown.
uint32_t FromErrno(unsigned error) {
  switch (error) {
    case 0: return ERR_SUCCESS;
    case ENOENT: case EIO: case EBADF: case EACCES: case EISDIR: case ENFILE:
      return ERR_VFS_COMMUNICATION;
    case ENOMEM: return ERR_NO_MEMORY;
    case EEXIST: return ERR_ALREADY_EXISTS;
    case EINVAL: return ERR_INVALID_PARAMETER;
    default: return ERR_UNKNOWN;
  }
}
}  // namespace

extern "C" uint32_t ZUBLIB_TranslateStdError(int error, const char* where) {
  const int saved = errno;  // logging must not disturb the caller's errno
  uint32_t result;
  if (error == -1 && saved == 0) {
    result = ERR_UNKNOWN;  // logged with -1 as the number
  } else {
    if (error == -1) error = saved;
    result = FromErrno(static_cast<unsigned>(error));
  }
  if (result != ERR_SUCCESS) {
    char text[128];
    const char* msg = strerror_r(error, text, sizeof text);
    ZUBLIB_Log(LOG_INFO, "ZubLibErr(124.r862): %s STD Error: ZUB=0x%08X, STD=0x%08X, MSG=%s",
               where ? where : "", result, static_cast<unsigned>(error), msg);
  }
  errno = saved;
  return result;
}
