/*
 * Turns linked lists of records into the wire form that wire.h reads back: a 32-bit element count,
 * then each element in list order. Raw-record lists go through WriteRawList, which writes a copy
 * of each element's bytes with its pointers cleared; rules are written field by field. Each Size
 * function gives exactly the bytes its writer produces, so a buffer sized by them is filled
 * completely.
 */
#include "wire.h"

namespace {

template <class T>
uint32_t CountOf(const T* list) {
  uint32_t n = 0;
  // A null head counts 0, so an empty list writes only its 4-byte count.
  for (; list; list = list->pNext) ++n;
  return n;
}

// Each element as its raw bytes, with the pointer fields cleared: they mean
// nothing to the receiver.
template <class T, class Clear>
void WriteRawList(zubipc::CWireWriter& w, const T* list, Clear clear) {
  w.U32(CountOf(list));
  for (; list; list = list->pNext) {
    // Clearing a copy leaves the caller's list and its links intact.
    T copy;
    std::memcpy(&copy, list, sizeof copy);
    copy.pNext = nullptr;
    clear(copy);
    w.Bytes(&copy, sizeof copy);
  }
}

}  // namespace

namespace zubipc {

void WritePeers(CWireWriter& w, const _XZUBPEER* list) {
  WriteRawList(w, list, [](_XZUBPEER& e) { e.pStatus = nullptr; });
}
// Example: three peers take 4 + 3 * kPeerSize bytes.
uint64_t PeersSize(const _XZUBPEER* list) { return 4 + kPeerSize * CountOf(list); }

void WriteResourcePeers(CWireWriter& w, const _XZUBRESOURCEPEER* list) {
  WriteRawList(w, list, [](_XZUBRESOURCEPEER&) {});
}
uint64_t ResourcePeersSize(const _XZUBRESOURCEPEER* list) {
  return 4 + kResourcePeerSize * CountOf(list);
}

void WritePeerStatuses(CWireWriter& w, const _XZUBPEERSTATUS* list) {
  WriteRawList(w, list, [](_XZUBPEERSTATUS&) {});
}
uint64_t PeerStatusesSize(const _XZUBPEERSTATUS* list) {
  return 4 + kPeerStatusSize * CountOf(list);
}

void WriteConnections(CWireWriter& w, const _XZUBCONNECTION* list) {
  WriteRawList(w, list, [](_XZUBCONNECTION&) {});
}
uint64_t ConnectionsSize(const _XZUBCONNECTION* list) {
  return 4 + kConnectionSize * CountOf(list);
}

void WriteXforms(CWireWriter& w, const _XZUBXFORM* list) {
  w.U32(CountOf(list));
  for (; list; list = list->pNext) {
    w.Text(list->pszSearch);
    w.Text(list->pszReplace);
    w.Text(list->pszDescription);
    w.U32(list->dwRegex);
    _XZUBGUID key = list->xKey;
    w.Bytes(&key, sizeof key);
  }
}

uint64_t XformsSize(const _XZUBXFORM* list) {
  uint64_t size = 4;
  for (; list; list = list->pNext)
    size += TextSize(list->pszSearch) + TextSize(list->pszReplace) +
            TextSize(list->pszDescription) + kXformFixedSize;
  return size;
}

}  // namespace zubipc
