// Minimal hooks: nothing is queued yet. Enabling and disabling replace this
// file.
#include "pending_enabling.h"

#include "zub/zuberror.h"

uint32_t ZUBENG_DisableClusterPrelude(const _XZUBRESOURCEDATA*) { return ERR_SUCCESS; }
uint32_t ZUBENG_DisableClusterPostlude() { return ERR_SUCCESS; }
uint32_t ZUBENG_DisableResourcePostlude(const char*) { return ERR_SUCCESS; }
uint32_t ZUBENG_EnableResourcePostlude(const char*) { return ERR_SUCCESS; }
