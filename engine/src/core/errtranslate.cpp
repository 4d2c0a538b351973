// Core: the engine's start-up and shutdown, signals, status-code texts and identifiers.
// Standard exceptions and the SDK's return codes turned into status codes, with a log line.
#include <ios>
#include <new>
#include <stdexcept>

#include "zub/zuberror.h"
#include "zub/zublog.h"
#include "zubeng/errors.h"
#include "zubeng/registration.h"
#include "zubeng/vekhandle.h"

namespace {
// Status codes of the SDK's return codes 0 to 27; every other code is 1000.
const uint32_t kVekCodes[28] = {
    ERR_SUCCESS, ERR_UNKNOWN,           ERR_INVALID_PARAMETER, ERR_UNKNOWN,  // 0-3
    ERR_UNKNOWN, ERR_UNKNOWN,           ERR_UNKNOWN,           ERR_INVALID_PARAMETER,  // 4-7
    ERR_NO_MEMORY, ERR_UNKNOWN,         ERR_UNKNOWN,           ERR_UNKNOWN,  // 8-11
    ERR_INVALID_OBJECT, ERR_UNKNOWN,    ERR_UNKNOWN,           ERR_UNKNOWN,  // 12-15
    ERR_NOT_MEMBER, ERR_UNKNOWN,        ERR_UNKNOWN,           ERR_UNKNOWN,  // 16-19
    ERR_UNKNOWN, ERR_UNKNOWN,           ERR_UNKNOWN,           ERR_UNKNOWN,  // 20-23
    ERR_UNKNOWN, ERR_UNKNOWN,           ERR_UNKNOWN,           ERR_NOT_SUPPORTED,  // 24-27
};
}  // namespace

uint32_t ZUBENG_TranslateStdException(std::exception& e, const char* where) {
  uint32_t code = ERR_UNKNOWN;
  if (dynamic_cast<std::bad_alloc*>(&e)) {
    code = ERR_NO_MEMORY;
  } else if (dynamic_cast<std::invalid_argument*>(&e)) {
    code = ERR_INVALID_PARAMETER;
  } else if (dynamic_cast<std::ios_base::failure*>(&e)) {
    code = ERR_FILE_IO;
  }
  ZUBLIB_Log(LOG_INFO, "ZubErr(156.r862): %s STD Exception: ZUB=0x%08X, What=%s", where ? where : "",
             code, e.what());
  return code;
}

uint32_t ZUBLIB_TranslateVekError(_VEK_RETURN code, const char* where) {
  uint32_t vek = static_cast<uint32_t>(code);
  uint32_t status = vek < 28 ? kVekCodes[vek] : static_cast<uint32_t>(ERR_UNKNOWN);
  if (status == ERR_SUCCESS) return status;
  ZUBLIB_Log(LOG_INFO, "ZubErr(215.r862): %s VEK Error: ZUB=0x%08X, VEK=0x%08X, H=%p, CB=%p",
             where ? where : "", status, vek, g_hVekLib,
             reinterpret_cast<void*>(&ZUBLIB_ResourceEventCallback));
  return status;
}
