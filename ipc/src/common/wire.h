// Bounded reading and writing of the IPC wire forms. Every read checks the
// bytes that are left first, so a length or count that does not fit gives
// 1006 instead of a read outside the buffer. Failures are thrown as
// _EZUBERROR (1006 malformed, 1007 no memory) and turned into a status by
// the message's Serialize.
#pragma once

#include <stdint.h>

#include <cstring>

#include "dynfuncs.h"
#include "zub/zuberror.h"
#include "zub/zubrecords.h"

namespace zubipc {

[[noreturn]] inline void Fail(uint32_t code) { throw static_cast<_EZUBERROR>(code); }

class CWireWriter {
 public:
  CWireWriter(char* buffer, uint64_t length) : m_p(buffer), m_left(buffer ? length : 0) {}
  void Bytes(const void* src, uint64_t n) {
    if (n > m_left) Fail(ERR_INVALID_PARAMETER);
    if (n) std::memcpy(m_p, src, n);
    m_p += n;
    m_left -= n;
  }
  void U32(uint32_t v) { Bytes(&v, sizeof v); }
  void U64(uint64_t v) { Bytes(&v, sizeof v); }
  // 64-bit length and the bytes; NULL and "" are both length 0.
  void Text(const char* text) {
    uint64_t n = text ? std::strlen(text) : 0;
    U64(n);
    Bytes(text, n);
  }
  uint64_t Left() const { return m_left; }

 private:
  char* m_p;
  uint64_t m_left;
};

class CWireReader {
 public:
  CWireReader(const char* buffer, uint64_t length) : m_p(buffer), m_left(buffer ? length : 0) {}
  void Need(uint64_t n) const {
    if (n > m_left) Fail(ERR_INVALID_PARAMETER);
  }
  void Bytes(void* dst, uint64_t n) {
    Need(n);
    if (n) std::memcpy(dst, m_p, n);
    m_p += n;
    m_left -= n;
  }
  uint32_t U32() {
    uint32_t v;
    Bytes(&v, sizeof v);
    return v;
  }
  uint64_t U64() {
    uint64_t v;
    Bytes(&v, sizeof v);
    return v;
  }
  // A text of length 0 is NULL; any other is a terminated copy from
  // ZUBSDK_Alloc.
  char* Text(CDynamicFunctions& dyn) {
    uint64_t n = U64();
    if (n == 0) return nullptr;
    Need(n);
    char* text = static_cast<char*>(dyn.Alloc(n + 1));
    if (!text) Fail(ERR_NO_MEMORY);
    Bytes(text, n);
    text[n] = '\0';
    return text;
  }
  // A count of elements of at least `minSize` bytes each that must fit.
  uint32_t Count(uint64_t minSize) {
    uint32_t n = U32();
    if (minSize && n > m_left / minSize) Fail(ERR_INVALID_PARAMETER);
    return n;
  }
  uint64_t Left() const { return m_left; }
  // The whole buffer must have been used.
  void End() const {
    if (m_left) Fail(ERR_INVALID_PARAMETER);
  }

 private:
  const char* m_p;
  uint64_t m_left;
};

inline uint64_t TextSize(const char* text) { return 8 + (text ? std::strlen(text) : 0); }

// Lists. Writers put the elements in list order with their pointer fields
// cleared; readers place each element in front of those read before and hand
// the new head to `setHead` after every element, so whatever was read stays
// owned by the record when a later element fails.
void WritePeers(CWireWriter& w, const _XZUBPEER* list);
uint64_t PeersSize(const _XZUBPEER* list);

void WriteResourcePeers(CWireWriter& w, const _XZUBRESOURCEPEER* list);
uint64_t ResourcePeersSize(const _XZUBRESOURCEPEER* list);

void WriteXforms(CWireWriter& w, const _XZUBXFORM* list);
uint64_t XformsSize(const _XZUBXFORM* list);

void WritePeerStatuses(CWireWriter& w, const _XZUBPEERSTATUS* list);
uint64_t PeerStatusesSize(const _XZUBPEERSTATUS* list);

void WriteConnections(CWireWriter& w, const _XZUBCONNECTION* list);
uint64_t ConnectionsSize(const _XZUBCONNECTION* list);

// Wire sizes of the raw list elements and of the smallest rule.
const uint64_t kPeerSize = sizeof(_XZUBPEER);
const uint64_t kResourcePeerSize = sizeof(_XZUBRESOURCEPEER);
const uint64_t kPeerStatusSize = sizeof(_XZUBPEERSTATUS);
const uint64_t kConnectionSize = sizeof(_XZUBCONNECTION);
const uint64_t kXformFixedSize = 20;  // regular-expression flag and key
const uint64_t kMinXformSize = 3 * 8 + kXformFixedSize;

// Raw elements: the bytes, then the element's own pointers reset.
template <class T, class AllocFn, class ResetFn, class SetHead>
void ReadRawList(CWireReader& r, uint64_t size, AllocFn alloc, ResetFn reset, SetHead setHead) {
  uint32_t n = r.Count(size);
  T* head = nullptr;
  for (uint32_t i = 0; i < n; ++i) {
    r.Need(size);
    T* e = alloc();
    if (!e) Fail(ERR_NO_MEMORY);
    r.Bytes(e, size);
    reset(e);
    e->pNext = head;
    head = e;
    setHead(head);
  }
}

template <class SetHead>
void ReadPeers(CWireReader& r, CDynamicFunctions& dyn, SetHead setHead) {
  ReadRawList<_XZUBPEER>(
      r, kPeerSize, [&] { return dyn.AllocPeer(); }, [](_XZUBPEER* e) { e->pStatus = nullptr; },
      setHead);
}

template <class SetHead>
void ReadResourcePeers(CWireReader& r, CDynamicFunctions& dyn, SetHead setHead) {
  ReadRawList<_XZUBRESOURCEPEER>(
      r, kResourcePeerSize, [&] { return dyn.AllocResourcePeer(); }, [](_XZUBRESOURCEPEER*) {},
      setHead);
}

template <class SetHead>
void ReadPeerStatuses(CWireReader& r, CDynamicFunctions& dyn, SetHead setHead) {
  ReadRawList<_XZUBPEERSTATUS>(
      r, kPeerStatusSize, [&] { return dyn.AllocPeerStatus(); }, [](_XZUBPEERSTATUS*) {},
      setHead);
}

template <class SetHead>
void ReadConnections(CWireReader& r, CDynamicFunctions& dyn, SetHead setHead) {
  ReadRawList<_XZUBCONNECTION>(
      r, kConnectionSize, [&] { return dyn.AllocConnection(); }, [](_XZUBCONNECTION*) {},
      setHead);
}

template <class SetHead>
void ReadXforms(CWireReader& r, CDynamicFunctions& dyn, SetHead setHead) {
  uint32_t n = r.Count(kMinXformSize);
  _XZUBXFORM* head = nullptr;
  for (uint32_t i = 0; i < n; ++i) {
    _XZUBXFORM* e = dyn.AllocXform();
    if (!e) Fail(ERR_NO_MEMORY);
    e->pNext = head;
    head = e;
    setHead(head);
    e->pszSearch = r.Text(dyn);
    e->pszReplace = r.Text(dyn);
    e->pszDescription = r.Text(dyn);
    e->dwRegex = r.U32();
    r.Bytes(&e->xKey, sizeof e->xKey);
  }
}

}  // namespace zubipc
