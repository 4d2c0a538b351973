/* The administration file system's handler context. Its layout is fixed by
 * the file system, which hands it to every control-file handler; only the
 * fields named here are used, the rest stays zero. */
#ifndef ZUB_AFSRESULT_H
#define ZUB_AFSRESULT_H

#include <stddef.h>
#include <stdint.h>

#pragma pack(push, 4)
typedef struct AfsResult {
  uint64_t used;          /* text bytes in the result */
  uint32_t flags;         /* AFS_RESULT_HAS_DATA | AFS_RESULT_IMPORTANT */
  int32_t capacity;       /* capacity of the result text */
  int32_t workCapacity;   /* capacity of the working buffer */
  int32_t workLength;     /* bytes in the working buffer */
  char* workBuffer;       /* the request text accumulated for the handler */
  char* text;             /* result text, NUL-terminated after every append */
  uint8_t reserved[16];
} AfsResult;
#pragma pack(pop)

#define AFS_RESULT_HAS_DATA 2u
#define AFS_RESULT_IMPORTANT 4u

#ifdef __cplusplus
static_assert(sizeof(AfsResult) == 56, "AfsResult is 56 bytes");
static_assert(offsetof(AfsResult, used) == 0, "used");
static_assert(offsetof(AfsResult, flags) == 8, "flags");
static_assert(offsetof(AfsResult, capacity) == 12, "capacity");
static_assert(offsetof(AfsResult, workCapacity) == 16, "workCapacity");
static_assert(offsetof(AfsResult, workLength) == 20, "workLength");
static_assert(offsetof(AfsResult, workBuffer) == 24, "workBuffer");
static_assert(offsetof(AfsResult, text) == 32, "text");
#endif

#endif
