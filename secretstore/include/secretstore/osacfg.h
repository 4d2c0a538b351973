/* The crypto product's configuration file ("/etc/opt/tarvex/tolq64.cfg"
 * under the installation root): lines of name, type, length and value
 * separated by colons, settings by name or resource id, the product's
 * directories, the paths of its files by class, and handles on those files.
 * C linkage. */
#ifndef SECRETSTORE_OSACFG_H
#define SECRETSTORE_OSACFG_H

#include <stdint.h>

#include "secretstore/osa.h"

#ifdef __cplusplus
extern "C" {
#endif

#define OSA_CFG_NAME_MAX 32  /* characters of a name */
#define OSA_CFG_LINE_MAX 300 /* bytes of a line, line feed included */
#define OSA_CFG_MARKER 552u
#define OSA_CFG_CLASS_MAX 13u

/* Resource ids of OSA_GetResource. */
enum {
  OSA_RES_DAC = 4096,
  OSA_RES_DOMAIN_SYNC_PERIOD = 4098,
  OSA_RES_SHARED_LIBRARY = 4099,
  OSA_RES_DAC2 = 4100,
  OSA_RES_MKUSERDIR = 4101,
  OSA_RES_TRACE = 4102,
  OSA_RES_TRACE_FILE = 4103,
  OSA_RES_RESTRICTION_LEVEL = 4104
};

/* ---- line level ---- */

/* Writes one line at the descriptor's position: type 's' (value is a text)
 * or 'b' (value is `length` bytes). Returns the text's length or `length`
 * when written, 0 when refused (name empty, longer than 32 or holding a colon
 * or line feed; text holding a line feed; line above 300 bytes; another
 * type), -1 when the write fails. */
int32_t OSA_unxCfgWrite(int fd, const char* name, char type, const void* value, int32_t length);
/* Reads one line, line feed included, into buffer, which must hold
 * OSA_CFG_LINE_MAX + 1 bytes. Returns the characters read plus one; 0 at the
 * end of the file or for a last line without a line feed; -1 on a read
 * error or for a line longer than OSA_CFG_LINE_MAX (consumed and dropped). */
int32_t fget_string(char* buffer, int fd);
/* Reads the next line into name (OSA_CFG_NAME_MAX + 1 bytes), *type and
 * value (capacity bytes). Text: the value's length with its terminating
 * zero, the value copied only when that fits. Bytes: -1 when the length is
 * above capacity, the length when exactly that many bytes were found, else
 * 0. 0 for a line without its four fields and at the end of the file. */
int32_t OSA_unxCfgRead(int fd, char* name, char* type, void* value, int32_t capacity);
/* Reads from the start until a line reads as 0 or carries the key; that
 * line's result (value filled as OSA_unxCfgRead does). -1 when the file
 * cannot be positioned. type may be null. */
int32_t OSA_unxCfgLookup(int fd, const char* key, char* type, void* value, int32_t capacity);

/* ---- setting level ---- */

/* The lookup's result in the file at path; -1 when it cannot be opened. */
int32_t OSA_query_registry_value(const char* path, const char* key, void* ignored, void* value,
                                 int32_t capacity);
/* A byte entry of at most *length (<= 4) bytes as a big-endian integer.
 * 0 with the value; -7 key missing; -13 capacity above 4 or an entry that is
 * not bytes; -1 (value 0) file not readable or entry longer than *length. */
int32_t getIntegerFromCFG(const char* key, int32_t* value, int32_t* length);
/* A setting by resource id. Integers: as getIntegerFromCFG with *length as
 * capacity, *length then 0. Texts: 0 with *length the text's length plus
 * one; -7 key missing (*length 0); -1 text longer than *length (nothing
 * copied, *length the length needed) or file not readable (*length -1); -13
 * an entry that is not text. -18 (*length 0) for an unknown id. */
int32_t OSA_GetResource(uint32_t id, void* value, int32_t* length);
/* Loads "ConfigDirectory" and "UserDirectoryRoot" once; 0 or -14. */
int32_t _GetTOLQDirectories(void);
/* The process's user id as decimal text. */
const char* _OSA_GetUserName(void);
/* The path of a file class (0 to 13) into out (OSA_PATH_MAX bytes) when out
 * is given; its length plus one, or 0 above class 13 or when the
 * directories cannot be loaded. */
int32_t OSA_cfg_BuildPath(uint32_t fileClass, char* out);

/* ---- handle level ---- */

typedef struct OSA_CFG_HANDLE {
  uint32_t marker; /* OSA_CFG_MARKER */
  struct OSA_CFG_HANDLE* self;
  OSA_FILE file;
  char path[OSA_PATH_MAX];
  uint32_t pathLength;
} OSA_CFG_HANDLE;

int32_t OSA_cfg_Init(void* reserved);
int32_t OSA_cfg_Shutdown(void* reserved);
/* 5 memory short; -1 (*handle null) the file does not open; 0. */
int32_t OSA_cfg_Open(void* ignored, uint32_t fileClass, uint32_t flags, OSA_CFG_HANDLE** handle);
/* 2 null handle, 3 not self-pointing, 4 without its marker; 0. */
int32_t OSA_cfg_Close(OSA_CFG_HANDLE* handle);
int32_t OSA_cfg_Read(OSA_CFG_HANDLE* handle, uint32_t offset, uint32_t size, void* buffer,
                     uint32_t* count);
int32_t OSA_cfg_Write(OSA_CFG_HANDLE* handle, uint32_t offset, uint32_t length,
                      const void* data, uint32_t* count);
int32_t OSA_cfg_Delete(uint32_t fileClass);
int32_t OSA_cfg_Status(void* ignored, uint32_t fileClass, int32_t* exists, uint32_t* size,
                       void* ignored2, uint32_t capacity, char* path, uint32_t* pathLength);
int32_t OSA_cfg_Class(void* ignored, int32_t* state, int32_t* other, uint32_t capacity,
                      char* name, uint32_t* nameLength);
int32_t OSA_cfg_Create(void);

#ifdef __cplusplus
}
#endif

#endif
