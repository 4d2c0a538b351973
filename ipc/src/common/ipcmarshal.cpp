/*
 * Implements the exported marshalling functions on top of the wire writer and reader. Each
 * to-buffer function runs a CWireWriter over the caller's buffer and returns how many bytes it
 * used. Each from-buffer function runs a CWireReader with a CDynamicFunctions that allocates the
 * records, and returns how many bytes it consumed. The size functions add up what the writers
 * emit, so each writer, its reader and its size function must handle the same pieces in the same
 * order.
 */
#include "ipcmarshal.h"

#include "wire.h"
#include "zub/zublist.h"

using zubipc::CWireReader;
using zubipc::CWireWriter;

namespace {

// Everything in the resource record before its first pointer, pPeers, is copied raw; the
// static_assert stops the build if the layout moves that boundary away from 408 bytes.
const uint64_t kResourcePrefix = offsetof(_XZUBRESOURCE, pPeers);
static_assert(kResourcePrefix == 408, "a bare resource travels its first 408 bytes raw");

// Follows pNext to the end, so a NULL list counts 0.
template <class T>
uint32_t CountOf(const T* list) {
  uint32_t n = 0;
  for (; list; list = list->pNext) ++n;
  return n;
}

template <class W>
uint32_t Written(char* buffer, uint64_t length, W write) {
  CWireWriter w(buffer, length);
  write(w);
  return static_cast<uint32_t>(length - w.Left());
}

// Readers bind the record functions for the length of the call.
template <class R>
uint32_t Read(const char* buffer, uint64_t length, R read) {
  CDynamicFunctions dyn;
  CWireReader r(buffer, length);
  read(r, dyn);
  return static_cast<uint32_t>(length - r.Left());
}

template <class T>
void CheckList(T** list) {
  // Only a NULL pointer to the list variable is refused; an empty list (*list == NULL) is a valid
  // destination. Fail raises the error as a thrown status.
  if (!list) zubipc::Fail(ERR_INVALID_PARAMETER);
}

// The elements read go in front of what the caller's list held: the first
// one read takes the old list behind it.
template <class T>
void SetHeadInFront(T** list, T* head, T*& held) {
  *list = head;
  // The caller's old list is linked once, after the last element read. For example, a held A→B
  // plus a read X→Y gives X→Y→A→B; held is then cleared so a later call does not append it again.
  if (!held) return;
  zub::LastOf(head)->pNext = held;
  held = nullptr;
}

}  // namespace

uint32_t ZUBIPC_StringToBuffer(char* buffer, uint64_t length, const char* text) {
  return Written(buffer, length, [&](CWireWriter& w) { w.Text(text); });
}

uint32_t ZUBIPC_BufferToString(char** text, const char* buffer, uint64_t length) {
  // Checked before the reader runs, so a NULL destination fails without consuming the buffer.
  if (!text) zubipc::Fail(ERR_INVALID_PARAMETER);
  return Read(buffer, length, [&](CWireReader& r, CDynamicFunctions& dyn) {
    char* read = r.Text(dyn);
    if (read) *text = read;  // length 0 leaves the destination alone
  });
}

uint64_t ZUBIPC_GetStringResponseSize(const char* text) { return zubipc::TextSize(text); }

uint32_t ZUBIPC_PeerToBuffer(char* buffer, uint64_t length, const _XZUBPEER* list) {
  return Written(buffer, length, [&](CWireWriter& w) { zubipc::WritePeers(w, list); });
}
uint32_t ZUBIPC_BufferToPeer(_XZUBPEER** list, const char* buffer, uint64_t length) {
  CheckList(list);
  return Read(buffer, length, [&](CWireReader& r, CDynamicFunctions& dyn) {
    // The caller's list is captured before reading, so the elements read can be placed ahead of
    // it.
    _XZUBPEER* held = *list;
    zubipc::ReadPeers(r, dyn, [&](_XZUBPEER* head) { SetHeadInFront(list, head, held); });
  });
}
uint32_t ZUBIPC_GetPeerCount(const _XZUBPEER* list) { return CountOf(list); }
uint64_t ZUBIPC_GetPeerResponseSize(const _XZUBPEER* list) { return zubipc::PeersSize(list); }

uint32_t ZUBIPC_ResourcePeerToBuffer(char* buffer, uint64_t length,
                                     const _XZUBRESOURCEPEER* list) {
  return Written(buffer, length, [&](CWireWriter& w) { zubipc::WriteResourcePeers(w, list); });
}
uint32_t ZUBIPC_BufferToResourcePeer(_XZUBRESOURCEPEER** list, const char* buffer,
                                     uint64_t length) {
  CheckList(list);
  return Read(buffer, length, [&](CWireReader& r, CDynamicFunctions& dyn) {
    _XZUBRESOURCEPEER* held = *list;
    zubipc::ReadResourcePeers(r, dyn, [&](_XZUBRESOURCEPEER* head) { SetHeadInFront(list, head, held); });
  });
}
uint32_t ZUBIPC_GetResourcePeerCount(const _XZUBRESOURCEPEER* list) { return CountOf(list); }
uint64_t ZUBIPC_GetResourcePeerResponseSize(const _XZUBRESOURCEPEER* list) {
  return zubipc::ResourcePeersSize(list);
}

uint32_t ZUBIPC_XformToBuffer(char* buffer, uint64_t length, const _XZUBXFORM* list) {
  return Written(buffer, length, [&](CWireWriter& w) { zubipc::WriteXforms(w, list); });
}
uint32_t ZUBIPC_BufferToXform(_XZUBXFORM** list, const char* buffer, uint64_t length) {
  CheckList(list);
  return Read(buffer, length, [&](CWireReader& r, CDynamicFunctions& dyn) {
    _XZUBXFORM* held = *list;
    zubipc::ReadXforms(r, dyn, [&](_XZUBXFORM* head) { SetHeadInFront(list, head, held); });
  });
}
uint32_t ZUBIPC_GetXformCount(const _XZUBXFORM* list) { return CountOf(list); }
uint64_t ZUBIPC_GetXformResponseSize(const _XZUBXFORM* list) { return zubipc::XformsSize(list); }

uint32_t ZUBIPC_ResourceToBuffer(char* buffer, uint64_t length, const _XZUBRESOURCE* resource) {
  // The resource is dereferenced for its lists and text, so NULL is refused by throwing.
  if (!resource) zubipc::Fail(ERR_INVALID_PARAMETER);
  return Written(buffer, length, [&](CWireWriter& w) {
    // Pieces go in the order prefix, preferred peers, rules, settings text;
    // ZUBIPC_BufferToResource and ZUBIPC_GetResourceResponseSize follow the same order.
    w.Bytes(resource, kResourcePrefix);
    zubipc::WriteResourcePeers(w, resource->pPeers);
    zubipc::WriteXforms(w, resource->pXforms);
    w.Text(resource->pszSettings);
  });
}

uint32_t ZUBIPC_BufferToResource(_XZUBRESOURCE* resource, const char* buffer, uint64_t length) {
  if (!resource) zubipc::Fail(ERR_INVALID_PARAMETER);
  return Read(buffer, length, [&](CWireReader& r, CDynamicFunctions& dyn) {
    r.Bytes(resource, kResourcePrefix);
    // The raw prefix overwrote the size tag with the sender's value, so the local record size is
    // set again. The lists and text are then assigned directly, not placed in front, which is why
    // they must start empty.
    resource->qwSize = sizeof(_XZUBRESOURCE);
    zubipc::ReadResourcePeers(r, dyn, [&](_XZUBRESOURCEPEER* h) { resource->pPeers = h; });
    zubipc::ReadXforms(r, dyn, [&](_XZUBXFORM* h) { resource->pXforms = h; });
    resource->pszSettings = r.Text(dyn);
  });
}

uint64_t ZUBIPC_GetResourceResponseSize(const _XZUBRESOURCE* resource) {
  // A NULL resource needs no bytes, so 0 is returned rather than an error.
  if (!resource) return 0;
  return kResourcePrefix + zubipc::ResourcePeersSize(resource->pPeers) +
         zubipc::XformsSize(resource->pXforms) + zubipc::TextSize(resource->pszSettings);
}
