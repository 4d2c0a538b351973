// Helpers shared by the record allocation, copy and release units.
#pragma once

#include <cstddef>

#include "zub/zublist.h"
#include "zub/zubrecords.h"

// The second names share the entry point of their twins, so the IPC libraries
// reach the very same code through dlsym.
#define ZUB_SDK_ALIAS(ret, name, args) \
  extern "C" ret ZUBSDK_##name args __attribute__((alias("ZUBLIB_" #name)))

namespace zub::records {

// malloc that honours ZUBLIB_FailAllocationsAfter; on failure it writes the
// trace line "Memory(<line>.r862): Expression "false" failed".
void* RawAlloc(size_t size, const char* where);

// The lists and texts of a record, pointers set to NULL; no tag check.
void ReleaseClusterContents(_XZUBCLUSTER* p);
void ReleaseResourceContents(_XZUBRESOURCE* p);

// List heads inside packed records are reached byte-wise (zub/zublist.h).
using zub::Slot;

// Appends copies of src, in order, behind what the slot's list holds; throws
// ERR_NO_MEMORY like the other typed copies.
void AppendPeerStatuses(Slot<_XZUBPEERSTATUS> dst, const _XZUBPEERSTATUS* src);

// Calls release(element) for p and, with rest, every element behind it.
template <class T, class F>
void ReleaseList(T* p, bool rest, F release) {
  while (p) {
    T* next = p->pNext;
    release(p);
    if (!rest) break;
    p = next;
  }
}

}  // namespace zub::records
