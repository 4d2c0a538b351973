// Messages 0, 1 and 2: the shared records of connections, cluster data and
// resource data. Their requests travel as the raw record; responses carry the
// fixed part raw and the lists and texts in their wire forms. Pointer fields
// never travel: the sender clears them and a receiver resets every one it
// took in raw, so nothing from another process is ever followed or freed.
#include <cstring>

#include "ipcmessages.h"
#include "wire.h"

using zubipc::CWireReader;
using zubipc::CWireWriter;
using zubipc::Fail;

namespace {

// The parts that travel raw ahead of the first list.
const uint64_t kClusterDataPrefix = offsetof(_XZUBCLUSTERDATA, xCluster.pPeers);
// The resource-data prefix stops at xResource.pPeers. The part from szLocation up to pNext travels
// raw after the lists and text, so each record goes as prefix, preferred peers, rules, settings
// text, tail.
const uint64_t kResourceDataPrefix = offsetof(_XZUBRESOURCEDATA, xResource.pPeers);
const uint64_t kResourceDataTail = offsetof(_XZUBRESOURCEDATA, pNext);
const uint64_t kResourceDataTailStart = offsetof(_XZUBRESOURCEDATA, szLocation);
// The build stops here if a layout change moves these offsets, rather than letting the bytes
// exchanged between processes change.
static_assert(kClusterDataPrefix == 416 && kResourceDataPrefix == 424, "raw prefixes");
static_assert(kResourceDataTail - kResourceDataTailStart == 136, "location and state flags");
// The smallest record of a resource-data response: prefix, two empty lists,
// an empty text and the tail.
const uint64_t kMinResourceWire = kResourceDataPrefix + 4 + 4 + 8 + 136;

// Covers every pointer in a cluster-data record: the inner cluster's lists and texts, and the peer
// status list. A pointer field added to the structure must be added here too, or a raw copy would
// carry its address.
void ClearPointers(_XZUBCLUSTERDATA* d) {
  d->xCluster.pPeers = nullptr;
  d->xCluster.pXforms = nullptr;
  d->xCluster.pMonitors = nullptr;
  d->xCluster.pRules = nullptr;
  d->xCluster.pszSettings = nullptr;
  d->xCluster.pszAffSettings = nullptr;
  d->xCluster.pszNodeMap = nullptr;
  d->pPeerStatus = nullptr;
}

// pNext is cleared as well, so a raw resource-data copy stands for exactly one record.
void ClearPointers(_XZUBRESOURCEDATA* d) {
  d->xResource.pPeers = nullptr;
  d->xResource.pXforms = nullptr;
  d->xResource.pLoadScripts = nullptr;
  d->xResource.pUnloadScripts = nullptr;
  d->xResource.pszSettings = nullptr;
  d->pNext = nullptr;
}

// A record taken in is always a well-formed record of its type, whatever
// tags the bytes carried, so that its release cannot be refused.
void SetTags(_XZUBCLUSTERDATA* d) {
  // The inner cluster's tag is reset as well as the outer one, because the raw prefix copy
  // overwrites both.
  d->qwSize = sizeof(_XZUBCLUSTERDATA);
  d->xCluster.qwSize = sizeof(_XZUBCLUSTER);
}

void SetTags(_XZUBRESOURCEDATA* d) {
  d->qwSize = sizeof(_XZUBRESOURCEDATA);
  d->xResource.qwSize = sizeof(_XZUBRESOURCE);
}

}  // namespace

// ---- message 0 -------------------------------------------------------------

CGetConnections::CGetConnections() {
  // The record gets its own size as tag and an empty list, so the free and copy functions accept
  // it from the start.
  m_xConnections.qwSize = sizeof m_xConnections;
  m_xConnections.pConnections = nullptr;
}

// The tag is forced back to the record size before freeing, whatever an earlier copy put there.
// The free call is made only when a list exists.
CGetConnections::~CGetConnections() {
  m_xConnections.qwSize = sizeof m_xConnections;
  if (m_xConnections.pConnections) m_xDyn.FreePeerConnections(&m_xConnections, 0);
}

uint32_t CGetConnections::operator()(void* handler) {
  // The handler works on the held record itself, so whatever list it stores there is what
  // RESPONSE_TO_BUFFER later sends.
  return reinterpret_cast<ZUBIPC_GetConnectionsFn>(handler)(&m_xConnections);
}

uint64_t CGetConnections::GetResponseSize() const {
  // 8 bytes for the tag that RESPONSE_TO_BUFFER writes ahead of the list, plus the wire size of
  // the connection list.
  return 8 + zubipc::ConnectionsSize(m_xConnections.pConnections);
}

uint32_t CGetConnections::CopyPeerConnectionsStruct(_XZUBPEERCONNECTIONS* dst,
                                                    const _XZUBPEERCONNECTIONS* src) {
  // dst == src is refused because dst's list is freed before src is read.
  if (!dst || !src || dst == src) return ERR_INVALID_PARAMETER;
  uint32_t e = m_xDyn.FreePeerConnections(dst, 0);
  if (e != ERR_SUCCESS) return e;
  // Each copy is pushed onto the front of dst, so dst comes out in reverse of src's order (A→B
  // becomes B→A). On a failed allocation, the copies made so far stay in dst.
  for (const _XZUBCONNECTION* c = src->pConnections; c; c = c->pNext) {
    _XZUBCONNECTION* copy = m_xDyn.AllocConnection();
    if (!copy) return ERR_NO_MEMORY;
    std::memcpy(copy, c, sizeof *copy);
    copy->pNext = dst->pConnections;
    dst->pConnections = copy;
  }
  return ERR_SUCCESS;
}

uint32_t CGetConnections::Serialize(ESERIALIZE_OP op, char* buffer, unsigned long length) {
  // Unknown operations and null or empty buffers are refused before any work. Guarded then turns
  // what the wire code throws into a status.
  if (!RecordBufferOk(op, buffer, length)) return ERR_INVALID_PARAMETER;
  return Guarded([&]() -> uint32_t {
    switch (op) {
      case REQUEST_TO_BUFFER: {
        // The request carries only the tag and a zero in place of the list pointer. A tag of 0
        // marks a record that was never set up and is refused.
        if (length != sizeof m_xConnections || m_xConnections.qwSize == 0) return ERR_INVALID_PARAMETER;
        CWireWriter w(buffer, length);
        w.U64(m_xConnections.qwSize);
        w.U64(0);  // the list pointer
        return ERR_SUCCESS;
      }
      case BUFFER_TO_REQUEST: {
        if (length != sizeof m_xConnections) return ERR_INVALID_PARAMETER;
        CWireReader r(buffer, length);
        // A zero tag is refused. The sender's pointer word is skipped and the local tag is used
        // instead, so nothing the sender sent is used beyond that check.
        if (r.U64() == 0) return ERR_INVALID_PARAMETER;
        r.U64();
        m_xConnections.qwSize = sizeof m_xConnections;
        // Any list left from earlier use is freed, so the handler starts from an empty record.
        if (m_xConnections.pConnections) m_xDyn.FreePeerConnections(&m_xConnections, 0);
        m_xConnections.pConnections = nullptr;
        return ERR_SUCCESS;
      }
      case TAKE_REQUEST:
      case RESPONSE_TO_CALLER: {
        if (length != sizeof m_xConnections) return ERR_INVALID_PARAMETER;
        auto* caller = reinterpret_cast<_XZUBPEERCONNECTIONS*>(buffer);
        // Both operations work on the caller's record in buffer, whose tag must equal the record
        // size. TAKE_REQUEST copies the caller's list into the message. RESPONSE_TO_CALLER copies
        // the message's list into the caller's record, replacing what the caller held.
        if (caller->qwSize != sizeof *caller) return ERR_INVALID_PARAMETER;
        return op == TAKE_REQUEST ? CopyPeerConnectionsStruct(&m_xConnections, caller)
                                  : CopyPeerConnectionsStruct(caller, &m_xConnections);
      }
      case RESPONSE_TO_BUFFER: {
        // The length must be exactly GetResponseSize(), which counts the same tag and list written
        // below, so the writer fills the buffer exactly.
        if (length != GetResponseSize()) return ERR_INVALID_PARAMETER;
        CWireWriter w(buffer, length);
        w.U64(m_xConnections.qwSize);
        zubipc::WriteConnections(w, m_xConnections.pConnections);
        return ERR_SUCCESS;
      }
      case BUFFER_TO_RESPONSE: {
        // There is no length comparison here. The reader never goes past length, and a short or
        // malformed buffer throws, which Guarded returns as a status.
        m_xConnections.qwSize = sizeof m_xConnections;
        if (m_xConnections.pConnections) m_xDyn.FreePeerConnections(&m_xConnections, 0);
        m_xConnections.pConnections = nullptr;
        CWireReader r(buffer, length);
        // The sender's tag is read and dropped; the local tag set above is kept.
        r.U64();
        zubipc::ReadConnections(r, m_xDyn,
                                [&](_XZUBCONNECTION* head) { m_xConnections.pConnections = head; });
        r.End();
        return ERR_SUCCESS;
      }
    }
    return ERR_INVALID_PARAMETER;
  });
}

// ---- message 1 -------------------------------------------------------------

CGetClusterData::~CGetClusterData() { Release(); }

// Does nothing without a record, and clears m_pData after freeing. This lets the destructor and
// every case that begins with Release call it in any order.
void CGetClusterData::Release() {
  if (!m_pData) return;
  SetTags(m_pData);  // a caller's copy may have brought a foreign inner tag
  m_xDyn.FreeClusterData(m_pData);
  m_pData = nullptr;
}

uint32_t CGetClusterData::operator()(void* handler) {
  // The handler works on whatever record the request operation placed in m_pData.
  return reinterpret_cast<ZUBIPC_GetClusterDataFn>(handler)(m_pData);
}

uint64_t CGetClusterData::GetResponseSize() const {
  // Without a record there is nothing to send. Otherwise the sum follows RESPONSE_TO_BUFFER's
  // order: 416-byte raw prefix, peers, rules, three texts, peer statuses.
  if (!m_pData) return 0;
  const _XZUBCLUSTER& c = m_pData->xCluster;
  return kClusterDataPrefix + zubipc::PeersSize(c.pPeers) + zubipc::XformsSize(c.pXforms) +
         zubipc::TextSize(c.pszSettings) + zubipc::TextSize(c.pszAffSettings) +
         zubipc::TextSize(c.pszNodeMap) + zubipc::PeerStatusesSize(m_pData->pPeerStatus);
}

uint32_t CGetClusterData::Serialize(ESERIALIZE_OP op, char* buffer, unsigned long length) {
  if (!RecordBufferOk(op, buffer, length)) return ERR_INVALID_PARAMETER;
  return Guarded([&]() -> uint32_t {
    switch (op) {
      case REQUEST_TO_BUFFER: {
        if (!m_pData || length != sizeof *m_pData || m_pData->qwSize == 0) return ERR_INVALID_PARAMETER;
        // A stack copy is cleared, so the held record keeps its pointers while the bytes sent
        // carry none.
        _XZUBCLUSTERDATA copy;
        std::memcpy(&copy, m_pData, sizeof copy);
        ClearPointers(&copy);
        std::memcpy(buffer, &copy, sizeof copy);
        return ERR_SUCCESS;
      }
      case BUFFER_TO_REQUEST: {
        if (length != sizeof *m_pData) return ERR_INVALID_PARAMETER;
        // The old record is released, and the new one comes from the record functions so
        // FreeClusterData can free it. The raw copy is then made harmless by clearing pointers and
        // resetting tags.
        Release();
        if (!(m_pData = m_xDyn.AllocClusterData())) return ERR_NO_MEMORY;
        std::memcpy(m_pData, buffer, sizeof *m_pData);
        ClearPointers(m_pData);
        SetTags(m_pData);
        return ERR_SUCCESS;
      }
      case TAKE_REQUEST: {
        if (length != sizeof *m_pData) return ERR_INVALID_PARAMETER;
        Release();
        if (!(m_pData = m_xDyn.AllocClusterData())) return ERR_NO_MEMORY;
        // The caller's record is copied in full, lists and texts included, into a freshly
        // allocated record.
        return m_xDyn.CopyClusterDataStruct(m_pData, reinterpret_cast<_XZUBCLUSTERDATA*>(buffer));
      }
      case RESPONSE_TO_BUFFER: {
        if (!m_pData || length != GetResponseSize()) return ERR_INVALID_PARAMETER;
        const _XZUBCLUSTER& c = m_pData->xCluster;
        CWireWriter w(buffer, length);
        // Pieces are written in the order that BUFFER_TO_RESPONSE reads them and GetResponseSize
        // counts them.
        w.Bytes(m_pData, kClusterDataPrefix);
        zubipc::WritePeers(w, c.pPeers);
        zubipc::WriteXforms(w, c.pXforms);
        w.Text(c.pszSettings);
        w.Text(c.pszAffSettings);
        w.Text(c.pszNodeMap);
        zubipc::WritePeerStatuses(w, m_pData->pPeerStatus);
        return ERR_SUCCESS;
      }
      case BUFFER_TO_RESPONSE: {
        Release();
        if (!(m_pData = m_xDyn.AllocClusterData())) return ERR_NO_MEMORY;
        _XZUBCLUSTERDATA* d = m_pData;
        CWireReader r(buffer, length);
        // The tags are reset right after the raw prefix, which overwrote them. The new record sits
        // in m_pData from the start, so if a later read throws, the next Release frees what was
        // already attached.
        r.Bytes(d, kClusterDataPrefix);
        SetTags(d);
        zubipc::ReadPeers(r, m_xDyn, [&](_XZUBPEER* h) { d->xCluster.pPeers = h; });
        zubipc::ReadXforms(r, m_xDyn, [&](_XZUBXFORM* h) { d->xCluster.pXforms = h; });
        d->xCluster.pszSettings = r.Text(m_xDyn);
        d->xCluster.pszAffSettings = r.Text(m_xDyn);
        d->xCluster.pszNodeMap = r.Text(m_xDyn);
        zubipc::ReadPeerStatuses(r, m_xDyn, [&](_XZUBPEERSTATUS* h) { d->pPeerStatus = h; });
        r.End();
        return ERR_SUCCESS;
      }
      case RESPONSE_TO_CALLER: {
        if (!m_pData || length != sizeof *m_pData) return ERR_INVALID_PARAMETER;
        // Copies the held record in full into the caller's record in buffer.
        return m_xDyn.CopyClusterDataStruct(reinterpret_cast<_XZUBCLUSTERDATA*>(buffer), m_pData);
      }
    }
    return ERR_INVALID_PARAMETER;
  });
}

// ---- message 2 -------------------------------------------------------------

CGetResourceData::~CGetResourceData() { Release(); }

void CGetResourceData::Release() {
  if (!m_pList) return;
  // Every record in the chain gets its tags reset, not only the head, before the whole list is
  // freed.
  for (_XZUBRESOURCEDATA* d = m_pList; d; d = d->pNext) SetTags(d);
  m_xDyn.FreeResourceData(m_pList, 1);
  m_pList = nullptr;
}

uint32_t CGetResourceData::operator()(void* handler) {
  // The handler gets the head of the held list.
  return reinterpret_cast<ZUBIPC_GetResourceDataFn>(handler)(m_pList);
}

uint64_t CGetResourceData::GetResponseSize() const {
  if (!m_pList) return 0;
  // 4 bytes for the record count, then per record: 424-byte prefix, preferred peers, rules,
  // settings text and the 136-byte tail. For example, one record with empty lists and no text
  // gives 4 + 576 = 580.
  uint64_t size = 4;
  for (const _XZUBRESOURCEDATA* d = m_pList; d; d = d->pNext)
    size += kResourceDataPrefix + zubipc::ResourcePeersSize(d->xResource.pPeers) +
            zubipc::XformsSize(d->xResource.pXforms) + zubipc::TextSize(d->xResource.pszSettings) +
            (kResourceDataTail - kResourceDataTailStart);
  return size;
}

uint32_t CGetResourceData::Serialize(ESERIALIZE_OP op, char* buffer, unsigned long length) {
  if (!RecordBufferOk(op, buffer, length)) return ERR_INVALID_PARAMETER;
  return Guarded([&]() -> uint32_t {
    switch (op) {
      case REQUEST_TO_BUFFER: {
        if (!m_pList || length != sizeof *m_pList || m_pList->qwSize == 0) return ERR_INVALID_PARAMETER;
        _XZUBRESOURCEDATA copy;
        // Only the head record is sent. ClearPointers also zeroes pNext, so the request holds one
        // record.
        std::memcpy(&copy, m_pList, sizeof copy);
        ClearPointers(&copy);
        std::memcpy(buffer, &copy, sizeof copy);
        return ERR_SUCCESS;
      }
      case BUFFER_TO_REQUEST: {
        if (length != sizeof *m_pList) return ERR_INVALID_PARAMETER;
        // The received record becomes a one-record list, with its pointers cleared and its tags
        // reset.
        Release();
        if (!(m_pList = m_xDyn.AllocResourceData())) return ERR_NO_MEMORY;
        std::memcpy(m_pList, buffer, sizeof *m_pList);
        ClearPointers(m_pList);
        SetTags(m_pList);
        return ERR_SUCCESS;
      }
      case TAKE_REQUEST: {
        if (length != sizeof *m_pList) return ERR_INVALID_PARAMETER;
        Release();
        if (!(m_pList = m_xDyn.AllocResourceData())) return ERR_NO_MEMORY;
        // The caller's record is copied in full into a newly allocated record.
        return m_xDyn.CopyResourceDataStruct(m_pList, reinterpret_cast<_XZUBRESOURCEDATA*>(buffer), 1);
      }
      case RESPONSE_TO_BUFFER: {
        if (!m_pList || length != GetResponseSize()) return ERR_INVALID_PARAMETER;
        CWireWriter w(buffer, length);
        // The count is written first, then each record in list order, in the same pieces that
        // GetResponseSize counted.
        uint32_t n = 0;
        for (const _XZUBRESOURCEDATA* d = m_pList; d; d = d->pNext) ++n;
        w.U32(n);
        for (const _XZUBRESOURCEDATA* d = m_pList; d; d = d->pNext) {
          w.Bytes(d, kResourceDataPrefix);
          zubipc::WriteResourcePeers(w, d->xResource.pPeers);
          zubipc::WriteXforms(w, d->xResource.pXforms);
          w.Text(d->xResource.pszSettings);
          w.Bytes(reinterpret_cast<const char*>(d) + kResourceDataTailStart,
                  kResourceDataTail - kResourceDataTailStart);
        }
        return ERR_SUCCESS;
      }
      case BUFFER_TO_RESPONSE: {
        Release();
        CWireReader r(buffer, length);
        // r.Count is given kMinResourceWire, the smallest record size: 424 + 4 + 4 + 8 + 136 = 576
        // bytes.
        uint32_t n = r.Count(kMinResourceWire);
        for (uint32_t i = 0; i < n; ++i) {
          _XZUBRESOURCEDATA* d = m_xDyn.AllocResourceData();
          if (!d) Fail(ERR_NO_MEMORY);
          // Each record is linked into m_pList before its fields are read, so a throw partway
          // through leaves it there for Release to free. Because each record goes in front, the
          // list ends up in reverse of the wire order.
          d->pNext = m_pList;
          m_pList = d;
          r.Bytes(d, kResourceDataPrefix);
          SetTags(d);
          zubipc::ReadResourcePeers(r, m_xDyn, [&](_XZUBRESOURCEPEER* h) { d->xResource.pPeers = h; });
          zubipc::ReadXforms(r, m_xDyn, [&](_XZUBXFORM* h) { d->xResource.pXforms = h; });
          d->xResource.pszSettings = r.Text(m_xDyn);
          r.Bytes(reinterpret_cast<char*>(d) + kResourceDataTailStart,
                  kResourceDataTail - kResourceDataTailStart);
        }
        r.End();
        return ERR_SUCCESS;
      }
      case RESPONSE_TO_CALLER: {
        if (!m_pList || length != sizeof *m_pList) return ERR_INVALID_PARAMETER;
        // Copies the held list into the caller's record in buffer.
        return m_xDyn.CopyResourceDataStruct(reinterpret_cast<_XZUBRESOURCEDATA*>(buffer), m_pList, 1);
      }
    }
    return ERR_INVALID_PARAMETER;
  });
}
