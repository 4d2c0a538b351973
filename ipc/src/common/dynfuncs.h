// Binds the base library's record functions by their ZUBSDK_ names in the
// host process, which always has libzublib loaded. Nothing is ever loaded:
// a library that is not there already makes the binding fail with 1000.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "zub/zubrecordops.h"

class CDynamicFunctions {
 public:
  enum EMODULE { MODULE_ENGINE = 0, MODULE_BASE = 1 };

  CDynamicFunctions() = default;
  ~CDynamicFunctions();
  CDynamicFunctions(const CDynamicFunctions&) = delete;
  CDynamicFunctions& operator=(const CDynamicFunctions&) = delete;

  uint32_t LoadModule(EMODULE module);
  uint32_t ImportFunction(EMODULE module, const char* name, void** slot);

  // Allocations return NULL when the binding or the allocation fails.
  _XZUBCLUSTERDATA* AllocClusterData();
  _XZUBRESOURCEDATA* AllocResourceData();
  _XZUBPEERSTATUS* AllocPeerStatus();
  _XZUBCONNECTION* AllocConnection();
  _XZUBPEER* AllocPeer();
  _XZUBRESOURCEPEER* AllocResourcePeer();
  _XZUBXFORM* AllocXform();
  _XZUBPEERCONNECTIONS* AllocPeerConnections();
  void* Alloc(size_t size);
  // The others return the binding's failure or the function's result.
  uint32_t FreeClusterData(_XZUBCLUSTERDATA* p);
  uint32_t CopyClusterDataStruct(_XZUBCLUSTERDATA* dst, const _XZUBCLUSTERDATA* src);
  uint32_t FreeResourceData(_XZUBRESOURCEDATA* p, int rest);
  uint32_t CopyResourceDataStruct(_XZUBRESOURCEDATA* dst, const _XZUBRESOURCEDATA* src, int all);
  uint32_t FreePeerConnections(_XZUBPEERCONNECTIONS* p, int withHead);
  uint32_t Free(void* p);

 private:
  template <class F>
  F* Bind(int slot, const char* name);

  // Module handles: null until opened, (void*)-1 once closed.
  void* m_ahModule[2] = {nullptr, nullptr};
  void* m_apfn[15] = {};
};
