/* Allocation failures on demand, for tests of the out-of-memory paths of the
 * record functions (a real allocator rarely fails). Not for production use. */
#ifndef ZUB_ZUBMEMFAULT_H
#define ZUB_ZUBMEMFAULT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* After `count` more successful allocations of the record functions (records,
 * texts, ZUBLIB_Alloc), every further one fails until this is called with -1. */
void ZUBLIB_FailAllocationsAfter(int32_t count);

#ifdef __cplusplus
}
#endif

#endif
