// Tests of the units that translate errno values link against a libzublib
// that may not carry the translation yet. This definition forwards to the
// library's own one when there is one and otherwise translates like it, so
// that the tests see the same codes and log lines either way. Include it in
// exactly one file of a test program.
#pragma once

#include <dlfcn.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "zub/zuberror.h"
#include "zub/zublog.h"

extern "C" uint32_t ZUBLIB_TranslateStdError(int error, const char* where) {
  using Fn = uint32_t (*)(int, const char*);
  static Fn library = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "ZUBLIB_TranslateStdError"));
  if (library) return library(error, where);

  uint32_t code = ERR_UNKNOWN;
  if (error == -1 && errno != 0) error = errno;
  if (error != -1 && static_cast<unsigned>(error) <= 23) {
    switch (error) {
      case 0: return ERR_SUCCESS;
      case ENOENT: case EIO: case EBADF: case EACCES: case EISDIR: case ENFILE:
        code = ERR_VFS_COMMUNICATION; break;
      case ENOMEM: code = ERR_NO_MEMORY; break;
      case EEXIST: code = ERR_ALREADY_EXISTS; break;
      case EINVAL: code = ERR_INVALID_PARAMETER; break;
      default: break;
    }
  }
  ZUBLIB_Log(LOG_INFO, "ZubLibErr(124.r862): %s STD Error: ZUB=0x%08X, STD=0x%08X, MSG=%s", where,
             code, static_cast<unsigned>(error), std::strerror(error));
  return code;
}
