/*
 * Binds the base library's record functions in the host process on first use and forwards each
 * call to them. Each wrapper goes through Bind, which asks ImportFunction to fill a function
 * pointer slot. ImportFunction returns a filled slot at once; otherwise it gets the module handle
 * from LoadModule and looks the symbol up with dlsym. Handles and pointers are cached in the
 * object, so each symbol is looked up once per object. A failed lookup leaves its slot empty, to
 * be tried again on the next call.
 */
#include "dynfuncs.h"

#include <dlfcn.h>

#include "zub/zuberror.h"

namespace {
// Marks a handle as closed, telling it apart from null, which means a module not yet opened.
void* const kClosed = reinterpret_cast<void*>(-1);
const char* const kModuleNames[2] = {"libzubeng.so", "libzublib.so"};

// Slot order of the fifteen functions.
enum {
  // These enumerators index m_apfn and fill its fifteen entries exactly, so a new function needs
  // both a new enumerator and a larger array.
  SLOT_ALLOC_CLUSTER_DATA,
  SLOT_FREE_CLUSTER_DATA,
  SLOT_COPY_CLUSTER_DATA,
  SLOT_ALLOC_RESOURCE_DATA,
  SLOT_FREE_RESOURCE_DATA,
  SLOT_COPY_RESOURCE_DATA,
  SLOT_ALLOC_PEER_STATUS,
  SLOT_ALLOC_CONNECTION,
  SLOT_ALLOC_PEER,
  SLOT_ALLOC_RESOURCE_PEER,
  SLOT_ALLOC_XFORM,
  SLOT_ALLOC_PEER_CONNECTIONS,
  SLOT_FREE_PEER_CONNECTIONS,
  SLOT_ALLOC,
  SLOT_FREE,
};
}  // namespace

CDynamicFunctions::~CDynamicFunctions() {
  // dlclose is called only for handles that dlopen actually returned; null and kClosed entries are
  // skipped.
  for (void*& h : m_ahModule) {
    if (h && h != kClosed) dlclose(h);
    h = kClosed;
  }
  for (void*& f : m_apfn) f = nullptr;
}

uint32_t CDynamicFunctions::LoadModule(EMODULE module) {
  // Once either handle is closed, every load fails. When both are open, 0 is returned for any
  // module value, ahead of the range check.
  if (m_ahModule[0] == kClosed || m_ahModule[1] == kClosed) return ERR_UNKNOWN;
  if (m_ahModule[0] && m_ahModule[1]) return ERR_SUCCESS;
  if (module != MODULE_ENGINE && module != MODULE_BASE) return ERR_INVALID_PARAMETER;
  if (m_ahModule[module]) return ERR_SUCCESS;
  // RTLD_NOLOAD only returns the handle of a library already in the process; one that is not there
  // gives null and ERR_UNKNOWN.
  void* h = dlopen(kModuleNames[module], RTLD_LAZY | RTLD_NOLOAD);
  if (!h) return ERR_UNKNOWN;
  m_ahModule[module] = h;
  return ERR_SUCCESS;
}

uint32_t CDynamicFunctions::ImportFunction(EMODULE module, const char* name, void** slot) {
  if (!slot || !name) return ERR_INVALID_PARAMETER;
  // A filled slot is returned as it is, without looking at the module.
  if (*slot) return ERR_SUCCESS;
  uint32_t e = LoadModule(module);
  if (e != ERR_SUCCESS) return e;
  void* f = dlsym(m_ahModule[module], name);
  if (!f) return ERR_UNKNOWN;
  *slot = f;
  return ERR_SUCCESS;
}

template <class F>
F* CDynamicFunctions::Bind(int slot, const char* name) {
  // Always binds from MODULE_BASE, never from the engine module.
  if (ImportFunction(MODULE_BASE, name, &m_apfn[slot]) != ERR_SUCCESS) return nullptr;
  return reinterpret_cast<F*>(m_apfn[slot]);
}

// Each wrapper binds the symbol named ZUBSDK_ plus its own name, with the type of the matching
// ZUBLIB_ declaration. For example, AllocClusterData calls ZUBSDK_AllocClusterData with no
// arguments, and a failed binding gives null.
#define ZUB_ALLOC_WRAPPER(Type, Name, Slot)                                 \
  Type* CDynamicFunctions::Name() {                                         \
    auto* f = Bind<decltype(ZUBLIB_##Name)>(Slot, "ZUBSDK_" #Name);         \
    return f ? f() : nullptr;                                               \
  }

ZUB_ALLOC_WRAPPER(_XZUBCLUSTERDATA, AllocClusterData, SLOT_ALLOC_CLUSTER_DATA)
ZUB_ALLOC_WRAPPER(_XZUBRESOURCEDATA, AllocResourceData, SLOT_ALLOC_RESOURCE_DATA)
ZUB_ALLOC_WRAPPER(_XZUBPEERSTATUS, AllocPeerStatus, SLOT_ALLOC_PEER_STATUS)
ZUB_ALLOC_WRAPPER(_XZUBCONNECTION, AllocConnection, SLOT_ALLOC_CONNECTION)
ZUB_ALLOC_WRAPPER(_XZUBPEER, AllocPeer, SLOT_ALLOC_PEER)
ZUB_ALLOC_WRAPPER(_XZUBRESOURCEPEER, AllocResourcePeer, SLOT_ALLOC_RESOURCE_PEER)
ZUB_ALLOC_WRAPPER(_XZUBXFORM, AllocXform, SLOT_ALLOC_XFORM)
ZUB_ALLOC_WRAPPER(_XZUBPEERCONNECTIONS, AllocPeerConnections, SLOT_ALLOC_PEER_CONNECTIONS)
#undef ZUB_ALLOC_WRAPPER

void* CDynamicFunctions::Alloc(size_t size) {
  auto* f = Bind<decltype(ZUBLIB_Alloc)>(SLOT_ALLOC, "ZUBSDK_Alloc");
  return f ? f(size) : nullptr;
}

uint32_t CDynamicFunctions::FreeClusterData(_XZUBCLUSTERDATA* p) {
  auto* f = Bind<decltype(ZUBLIB_FreeClusterData)>(SLOT_FREE_CLUSTER_DATA, "ZUBSDK_FreeClusterData");
  // A failed binding returns ERR_UNKNOWN, which the caller cannot tell from the same code returned
  // by the bound function itself.
  return f ? f(p) : ERR_UNKNOWN;
}

uint32_t CDynamicFunctions::CopyClusterDataStruct(_XZUBCLUSTERDATA* dst,
                                                  const _XZUBCLUSTERDATA* src) {
  auto* f = Bind<decltype(ZUBLIB_CopyClusterDataStruct)>(SLOT_COPY_CLUSTER_DATA,
                                                         "ZUBSDK_CopyClusterDataStruct");
  return f ? f(dst, src) : ERR_UNKNOWN;
}

uint32_t CDynamicFunctions::FreeResourceData(_XZUBRESOURCEDATA* p, int rest) {
  auto* f = Bind<decltype(ZUBLIB_FreeResourceData)>(SLOT_FREE_RESOURCE_DATA,
                                                    "ZUBSDK_FreeResourceData");
  return f ? f(p, rest) : ERR_UNKNOWN;
}

uint32_t CDynamicFunctions::CopyResourceDataStruct(_XZUBRESOURCEDATA* dst,
                                                   const _XZUBRESOURCEDATA* src, int all) {
  auto* f = Bind<decltype(ZUBLIB_CopyResourceDataStruct)>(SLOT_COPY_RESOURCE_DATA,
                                                          "ZUBSDK_CopyResourceDataStruct");
  return f ? f(dst, src, all) : ERR_UNKNOWN;
}

uint32_t CDynamicFunctions::FreePeerConnections(_XZUBPEERCONNECTIONS* p, int withHead) {
  auto* f = Bind<decltype(ZUBLIB_FreePeerConnections)>(SLOT_FREE_PEER_CONNECTIONS,
                                                       "ZUBSDK_FreePeerConnections");
  return f ? f(p, withHead) : ERR_UNKNOWN;
}

uint32_t CDynamicFunctions::Free(void* p) {
  auto* f = Bind<decltype(ZUBLIB_Free)>(SLOT_FREE, "ZUBSDK_Free");
  return f ? f(p) : ERR_UNKNOWN;
}
