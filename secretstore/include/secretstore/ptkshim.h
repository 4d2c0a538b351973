/* Crypto services shim: the process's one way into the cryptographic
 * library libptk2. It attaches the process once, counts its users and
 * forwards every PTK_/SSL_ call to the library's PTKX_/SSLX_ function with
 * the module handle in front, holding the library lock so that no two
 * threads are inside the library at once. The shim does not link the
 * library: the program that carries it links libptk2. C linkage. */
#ifndef SECRETSTORE_PTKSHIM_H
#define SECRETSTORE_PTKSHIM_H

#include <stdint.h>

#include "ptk/ptk2.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Attaches on first use and counts the use. -1422 for a null pointer. */
int32_t PTK_Init(void* p);
/* The same; `flags` goes to the library when the process attaches. */
int32_t PTK_Init2(void* p, uint32_t flags);
/* Drops one use; detaches when none is left. */
int32_t PTK_Shutdown(void);
/* Detaches whatever the use count. */
int32_t PTK_ShutdownAll(void);
/* -1422 unless flags is 0. */
int32_t PTK_SetInitFlags(uint32_t flags);
/* Always -1400. */
int32_t PTK_GetModuleInfo(void);
/* A module handle made from the clock, the stack, the code and p. */
uint32_t generateModuleID(void* p);

/* Forwarders: the library's arguments without the module handle; the
 * library's result, or -1496 while the process is not attached. */
#define PTK_SHIM_DECLARE_(prefix, name, params, args) int32_t prefix##_##name params;
PTK2_FORWARDED(PTK_SHIM_DECLARE_, PTK_SHIM_DECLARE_)
#undef PTK_SHIM_DECLARE_

#ifdef __cplusplus
}
#endif

#endif
