/* The identifier of transformation rules, resource scripts and script-run
 * authorisation keys: four 32-bit words, valid when all four are non-zero.
 * It travels inside shared records, so its 16 bytes are fixed. */
#ifndef ZUB_ZUBGUID_H
#define ZUB_ZUBGUID_H

#include <stdint.h>

typedef struct _XZUBGUID {
  uint32_t dwData[4]; /* node, time, random, counter */
} _XZUBGUID;

#ifdef __cplusplus
static_assert(sizeof(_XZUBGUID) == 16, "_XZUBGUID is 16 bytes");
#endif

#endif
