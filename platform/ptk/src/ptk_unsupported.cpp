// Calls the library accepts but does not offer: they answer
// PTKE_NOT_SUPPORTED, and like every call hand the caller's lock back.
#include "ptk_internal.h"

using namespace ptk;

#define PTK2_TYPED_(prefix, name, params, args)
#define PTK2_UNSUPPORTED_(prefix, name, params, args)                      \
  extern "C" int32_t prefix##X_##name PTK2_MODULE_PARAMS params {         \
    return Run(module, [](CLibrary&) -> int32_t { return PTKE_NOT_SUPPORTED; }); \
  }
PTK2_FORWARDED(PTK2_TYPED_, PTK2_UNSUPPORTED_)
