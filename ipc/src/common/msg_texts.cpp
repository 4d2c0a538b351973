// Messages 3, 4, 5 and 8: a size tag, texts and numbers; no response data.
#include <cstring>

#include "ipcmessages.h"
#include "wire.h"

using zubipc::CWireReader;
using zubipc::CWireWriter;
using zubipc::TextSize;

// Copies a text, terminator included, into memory from m_xDyn, so the message owns its texts. A
// null text stays null instead of becoming an empty one, and a failed allocation is passed to
// zubipc::Fail.
char* CTextMessage::CopyText(const char* text) {
  if (!text) return nullptr;
  size_t n = std::strlen(text);
  char* copy = static_cast<char*>(m_xDyn.Alloc(n + 1));
  if (!copy) zubipc::Fail(ERR_NO_MEMORY);
  std::memcpy(copy, text, n + 1);
  return copy;
}

// The pointer is reset after freeing, so Free, a later Serialize and the destructor can all run on
// the same field without freeing it twice.
void CTextMessage::FreeText(char*& text) {
  if (text) m_xDyn.Free(text);
  text = nullptr;
}

// ---- message 3 -------------------------------------------------------------

CResourceControl::~CResourceControl() { Free(); }

// Every Serialize path that loads new texts calls this first, so texts from an earlier load are
// not leaked.
void CResourceControl::Free() {
  FreeText(m_pszResource);
  FreeText(m_pszNode);
}

// Hands the texts and the online value, narrowed to int, to a handler that must have the
// ZUBIPC_ResourceControlFn signature; the handler's status is returned unchanged.
uint32_t CResourceControl::operator()(void* handler) {
  return reinterpret_cast<ZUBIPC_ResourceControlFn>(handler)(
      m_pszResource, static_cast<int>(m_dwOnline), m_pszNode);
}

// 12 counts the fixed fields, the 8-byte tag plus the 4-byte online value; TextSize adds each
// text's encoded size.
uint64_t CResourceControl::GetRequestSize() const {
  return 12 + TextSize(m_pszResource) + TextSize(m_pszNode);
}

// TextBufferCheck settles the buffer arguments first and sets done when nothing is left to do; the
// rest runs inside Guarded.
uint32_t CResourceControl::Serialize(ESERIALIZE_OP op, char* buffer, unsigned long length) {
  bool done;
  uint32_t e = TextBufferCheck(op, buffer, length, &done);
  if (done) return e;
  return Guarded([&]() -> uint32_t {
    switch (op) {
      case REQUEST_TO_BUFFER: {
        // The buffer must match GetRequestSize exactly. A zero tag is refused, so an object never
        // filled from a caller's structure or a buffer is not sent.
        if (length != GetRequestSize() || m_qwTag == 0) return ERR_INVALID_PARAMETER;
        CWireWriter w(buffer, length);
        // This field order is the wire format: BUFFER_TO_REQUEST reads tag, resource, online value
        // and node in the same order, and the two must change together.
        w.U64(m_qwTag);
        w.Text(m_pszResource);
        w.U32(m_dwOnline);
        w.Text(m_pszNode);
        return ERR_SUCCESS;
      }
      case BUFFER_TO_REQUEST: {
        // Earlier texts are freed before reading, since the reader allocates new ones from m_xDyn.
        Free();
        CWireReader r(buffer, length);
        m_qwTag = r.U64();
        m_pszResource = r.Text(m_xDyn);
        m_dwOnline = r.U32();
        m_pszNode = r.Text(m_xDyn);
        r.End();
        return ERR_SUCCESS;
      }
      case TAKE_REQUEST: {
        // Here the buffer is the caller's own XZUBIPCRESOURCECONTROL, not wire bytes; its qwSize
        // becomes the tag that REQUEST_TO_BUFFER later requires to be non-zero.
        if (length != sizeof(XZUBIPCRESOURCECONTROL)) return ERR_INVALID_PARAMETER;
        const auto* caller = reinterpret_cast<const XZUBIPCRESOURCECONTROL*>(buffer);
        // The length check comes before Free, so a rejected call leaves the previous texts in
        // place.
        Free();
        m_qwTag = caller->qwSize;
        m_dwOnline = caller->dwOnline;
        // The texts are copied, so the caller's strings need not outlive this call.
        m_pszResource = CopyText(caller->pszResource);
        m_pszNode = CopyText(caller->pszNode);
        return ERR_SUCCESS;
      }
      // Response operations also land here, since this message carries no response data.
      default:
        return ERR_INVALID_PARAMETER;
    }
  });
}

// ---- message 4 -------------------------------------------------------------

CReceiveHealthTable::~CReceiveHealthTable() { FreeText(m_pszTable); }

// The stored table text is the handler's only argument.
uint32_t CReceiveHealthTable::operator()(void* handler) {
  return reinterpret_cast<ZUBIPC_RecvHealthTableFn>(handler)(m_pszTable);
}

// 8 is the tag; the table text is the only other field.
uint64_t CReceiveHealthTable::GetRequestSize() const { return 8 + TextSize(m_pszTable); }

uint32_t CReceiveHealthTable::Serialize(ESERIALIZE_OP op, char* buffer, unsigned long length) {
  bool done;
  uint32_t e = TextBufferCheck(op, buffer, length, &done);
  if (done) return e;
  return Guarded([&]() -> uint32_t {
    switch (op) {
      case REQUEST_TO_BUFFER: {
        if (length != GetRequestSize() || m_qwTag == 0) return ERR_INVALID_PARAMETER;
        CWireWriter w(buffer, length);
        w.U64(m_qwTag);
        w.Text(m_pszTable);
        return ERR_SUCCESS;
      }
      case BUFFER_TO_REQUEST: {
        FreeText(m_pszTable);
        CWireReader r(buffer, length);
        m_qwTag = r.U64();
        m_pszTable = r.Text(m_xDyn);
        r.End();
        return ERR_SUCCESS;
      }
      case TAKE_REQUEST: {
        // Unlike messages 3, 5 and 8, the tag is the structure's own size, and the caller's qwSize
        // must equal it as well as the length.
        m_qwTag = sizeof(XZUBIPCRECEIVEHEALTHTABLE);
        const auto* caller = reinterpret_cast<const XZUBIPCRECEIVEHEALTHTABLE*>(buffer);
        if (length != sizeof *caller || caller->qwSize != sizeof *caller) return ERR_INVALID_PARAMETER;
        FreeText(m_pszTable);
        m_pszTable = CopyText(caller->pszHealthTable);
        return ERR_SUCCESS;
      }
      default:
        return ERR_INVALID_PARAMETER;
    }
  });
}

// ---- message 5 -------------------------------------------------------------

CUpdateClusterHealth::~CUpdateClusterHealth() { Free(); }

void CUpdateClusterHealth::Free() {
  FreeText(m_pszCluster);
  FreeText(m_pszMonitor);
}

// Passes cluster, monitor and health in that order. The wire order below is the same, with the
// number last rather than between the texts as in message 3.
uint32_t CUpdateClusterHealth::operator()(void* handler) {
  return reinterpret_cast<ZUBIPC_UpdateClusterHealthFn>(handler)(m_pszCluster, m_pszMonitor,
                                                                 m_dwHealth);
}

// 12 is the 8-byte tag plus the 4-byte health value.
uint64_t CUpdateClusterHealth::GetRequestSize() const {
  return 12 + TextSize(m_pszCluster) + TextSize(m_pszMonitor);
}

uint32_t CUpdateClusterHealth::Serialize(ESERIALIZE_OP op, char* buffer, unsigned long length) {
  bool done;
  uint32_t e = TextBufferCheck(op, buffer, length, &done);
  if (done) return e;
  return Guarded([&]() -> uint32_t {
    switch (op) {
      case REQUEST_TO_BUFFER: {
        // As for message 3, the size must be exact and the tag non-zero.
        if (length != GetRequestSize() || m_qwTag == 0) return ERR_INVALID_PARAMETER;
        CWireWriter w(buffer, length);
        w.U64(m_qwTag);
        w.Text(m_pszCluster);
        w.Text(m_pszMonitor);
        w.U32(m_dwHealth);
        return ERR_SUCCESS;
      }
      case BUFFER_TO_REQUEST: {
        Free();
        CWireReader r(buffer, length);
        m_qwTag = r.U64();
        m_pszCluster = r.Text(m_xDyn);
        m_pszMonitor = r.Text(m_xDyn);
        m_dwHealth = r.U32();
        r.End();
        return ERR_SUCCESS;
      }
      case TAKE_REQUEST: {
        // The caller's qwSize becomes the tag that REQUEST_TO_BUFFER checks.
        if (length != sizeof(XZUBIPCUPDATECLUSTERHEALTH)) return ERR_INVALID_PARAMETER;
        const auto* caller = reinterpret_cast<const XZUBIPCUPDATECLUSTERHEALTH*>(buffer);
        Free();
        m_qwTag = caller->qwSize;
        m_dwHealth = caller->dwHealth;
        m_pszCluster = CopyText(caller->pszCluster);
        m_pszMonitor = CopyText(caller->pszMonitor);
        return ERR_SUCCESS;
      }
      default:
        return ERR_INVALID_PARAMETER;
    }
  });
}

// ---- message 8 -------------------------------------------------------------

CPostMigrateCleanup::~CPostMigrateCleanup() { FreeText(m_pszResource); }

// Hands the resource text and the type value to the handler and returns its status.
uint32_t CPostMigrateCleanup::operator()(void* handler) {
  return reinterpret_cast<ZUBIPC_PostMigrateCleanupFn>(handler)(m_pszResource, m_dwType);
}

// 12 is the 8-byte tag plus the 4-byte type.
uint64_t CPostMigrateCleanup::GetRequestSize() const { return 12 + TextSize(m_pszResource); }

uint32_t CPostMigrateCleanup::Serialize(ESERIALIZE_OP op, char* buffer, unsigned long length) {
  bool done;
  uint32_t e = TextBufferCheck(op, buffer, length, &done);
  if (done) return e;
  return Guarded([&]() -> uint32_t {
    switch (op) {
      case REQUEST_TO_BUFFER: {
        if (length != GetRequestSize() || m_qwTag == 0) return ERR_INVALID_PARAMETER;
        CWireWriter w(buffer, length);
        // The wire order is tag, resource, type, and BUFFER_TO_REQUEST reads them back in that
        // order.
        w.U64(m_qwTag);
        w.Text(m_pszResource);
        w.U32(m_dwType);
        return ERR_SUCCESS;
      }
      case BUFFER_TO_REQUEST: {
        FreeText(m_pszResource);
        CWireReader r(buffer, length);
        m_qwTag = r.U64();
        m_pszResource = r.Text(m_xDyn);
        m_dwType = r.U32();
        r.End();
        return ERR_SUCCESS;
      }
      case TAKE_REQUEST: {
        if (length != sizeof(XZUBIPCPOSTMIGRATECLEANUP)) return ERR_INVALID_PARAMETER;
        const auto* caller = reinterpret_cast<const XZUBIPCPOSTMIGRATECLEANUP*>(buffer);
        // The one text is freed only after the length check, so a rejected call keeps the previous
        // one.
        FreeText(m_pszResource);
        m_qwTag = caller->qwSize;
        m_dwType = caller->dwType;
        m_pszResource = CopyText(caller->pszResource);
        return ERR_SUCCESS;
      }
      default:
        return ERR_INVALID_PARAMETER;
    }
  });
}
