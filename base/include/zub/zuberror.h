/* Status codes: the unsigned 32-bit result of the system's operations. Zero
 * is success, failures lie in 1000-1030 and 1032; 1031 is never produced. */
#ifndef ZUB_ZUBERROR_H
#define ZUB_ZUBERROR_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
typedef enum _EZUBERROR : uint32_t {
#else
typedef enum _EZUBERROR {
#endif
  ERR_SUCCESS = 0,
  ERR_UNKNOWN = 1000,
  ERR_INVALID_XML = 1001,
  ERR_INVALID_OBJECT_POINTERS = 1002,
  ERR_INVALID_OBJECT = 1003,
  ERR_INVALID_RESOURCE_STATE = 1004,
  ERR_NOT_ENABLED = 1005,
  ERR_INVALID_PARAMETER = 1006,
  ERR_NO_MEMORY = 1007,
  ERR_VFS_COMMUNICATION = 1008,
  ERR_BUFFER_TOO_SMALL = 1009,
  ERR_DIRECTORY_READ = 1010,
  ERR_DIRECTORY_MODIFY = 1011,
  ERR_NOT_SUPPORTED = 1012,
  ERR_LOCK = 1013,
  ERR_INVALID_CREDENTIALS = 1014,
  ERR_CRYPTO = 1015,
  ERR_NO_PEER_DATA = 1016,
  ERR_INVALID_VERSION = 1017,
  ERR_NO_POOL = 1018,
  ERR_SAN_MANAGEMENT = 1019,
  ERR_CIM_CLIENT = 1020,
  ERR_SYSTEM_RESOURCE = 1021,
  ERR_FILE_IO = 1022,
  ERR_NO_DATA = 1023,
  ERR_NOT_MEMBER = 1024,
  ERR_INVALID_SCRIPT_TOKEN = 1025,
  ERR_INVALID_CLUSTER_NAME = 1026,
  ERR_SCRIPT_TOO_LONG = 1027,
  ERR_POOL_WITHOUT_VOLUME = 1028,
  ERR_TIMEOUT = 1029,
  ERR_RESOURCE_BUSY = 1030,
  ERR_ALREADY_EXISTS = 1032,
} _EZUBERROR;

/* Turns an errno value (-1: the current errno) into a status code and logs
 * every non-zero translation at LOG_INFO with the caller's prefix `where`. */
uint32_t ZUBLIB_TranslateStdError(int error, const char* where);

#ifdef __cplusplus
}
static_assert(sizeof(_EZUBERROR) == 4, "a status code is 4 bytes");
#endif

#endif
