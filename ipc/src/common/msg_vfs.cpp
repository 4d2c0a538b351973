// Message 6: a control-file write and its reply text. Its byte arrays are
// malloc'd; each carries one NUL more than its length counts, so that a text
// without its own terminator still ends.
#include <cstdlib>
#include <cstring>

#include "ipcmessages.h"
#include "wire.h"
#include "zub/zublog.h"

using zubipc::CWireReader;
using zubipc::CWireWriter;

namespace {
// Always allocates n + 1 bytes and ends them with NUL, so n = 0 gives a one-byte empty text rather
// than null. src is read only when n is non-zero, so it may be null when n is 0.
char* CopyBytes(const char* src, uint64_t n) {
  char* p = static_cast<char*>(std::malloc(n + 1));
  if (!p) zubipc::Fail(ERR_NO_MEMORY);
  if (n) std::memcpy(p, src, n);
  p[n] = '\0';
  return p;
}

// Reads n bytes from the wire into a fresh malloc'd array of n + 1 bytes; Need(n) is called before
// anything is allocated.
char* ReadBytes(CWireReader& r, uint64_t n) {
  r.Need(n);
  char* p = static_cast<char*>(std::malloc(n + 1));
  if (!p) zubipc::Fail(ERR_NO_MEMORY);
  r.Bytes(p, n);
  p[n] = '\0';
  return p;
}

// Resets the pointer so the destructor and later loads see null; free of null does nothing.
void FreeBytes(char*& p) {
  std::free(p);
  p = nullptr;
}

// Control-file requests and replies may carry credentials in the clear:
// their counted bytes are wiped before the memory goes back.
void WipeBytes(char*& p, uint64_t n) {
  if (p) explicit_bzero(p, n);
  FreeBytes(p);
}
}  // namespace

// Zeroing leaves every pointer null and every length 0, which the destructor and the Serialize
// paths rely on before anything has been loaded.
CVfsRequest::CVfsRequest() {
  std::memset(&m_xRequest, 0, sizeof m_xRequest);
  std::memset(&m_xResponse, 0, sizeof m_xResponse);
}

// The parameter is freed without wiping; the data and the reply text are wiped over their counted
// lengths first.
CVfsRequest::~CVfsRequest() {
  FreeBytes(m_xRequest.pszParam);
  WipeBytes(m_xRequest.pszData, m_xRequest.dwDataLength);
  WipeBytes(m_xResponse.pszText, m_xResponse.pszText ? m_xResponse.dwLength : 0);
}

uint32_t CVfsRequest::operator()(void* handler) {
  // Any status other than success is logged with the handler's address and reported to the caller
  // as ERR_UNKNOWN.
  uint32_t e = reinterpret_cast<ZUBIPC_ServiceIpcFn>(handler)(&m_xRequest, &m_xResponse);
  if (e == ERR_SUCCESS) return ERR_SUCCESS;
  ZUBLIB_Log(LOG_ERR, "VfsRequest(118.r862): Error : Function(%p) returned STATUS=%d", handler,
             static_cast<int>(e));
  return ERR_UNKNOWN;
}

// A reply without text has no length, whatever the length field says.
uint32_t CVfsRequest::ResponseLength() const {
  return m_xResponse.pszText ? m_xResponse.dwLength : 0;
}

uint64_t CVfsRequest::GetRequestSize() const {
  // 8 counts the two 4-byte lengths. Widening to 64 bits first keeps the sum of two 32-bit lengths
  // from wrapping; for example, 5 parameter bytes and 10 data bytes give 23.
  return 8 + uint64_t{m_xRequest.dwParamLength} + m_xRequest.dwDataLength;
}

// 4 is the length field: a 6-byte reply text gives 10, and a reply without text gives 4.
uint64_t CVfsRequest::GetResponseSize() const { return 4 + uint64_t{ResponseLength()}; }

uint32_t CVfsRequest::Serialize(ESERIALIZE_OP op, char* buffer, unsigned long length) {
  if (!RecordBufferOk(op, buffer, length)) return ERR_INVALID_PARAMETER;
  return Guarded([&]() -> uint32_t {
    switch (op) {
      case REQUEST_TO_BUFFER: {
        if (length != GetRequestSize()) return ERR_INVALID_PARAMETER;
        CWireWriter w(buffer, length);
        // Both lengths go first, then the bytes, which BUFFER_TO_REQUEST reads back in the same
        // order.
        w.U32(m_xRequest.dwParamLength);
        w.U32(m_xRequest.dwDataLength);
        w.Bytes(m_xRequest.pszParam, m_xRequest.dwParamLength);
        w.Bytes(m_xRequest.pszData, m_xRequest.dwDataLength);
        return ERR_SUCCESS;
      }
      case BUFFER_TO_REQUEST: {
        FreeBytes(m_xRequest.pszParam);
        FreeBytes(m_xRequest.pszData);
        CWireReader r(buffer, length);
        uint32_t p = r.U32(), d = r.U32();
        // Each length is 0 during its read and takes its real count only once the read succeeds.
        // If a read fails, no length claims bytes its pointer lacks, and the destructor wipes no
        // more than was allocated.
        m_xRequest.dwParamLength = 0;
        m_xRequest.dwDataLength = 0;
        m_xRequest.pszParam = ReadBytes(r, p);
        m_xRequest.dwParamLength = p;
        m_xRequest.pszData = ReadBytes(r, d);
        m_xRequest.dwDataLength = d;
        r.End();
        return ERR_SUCCESS;
      }
      case TAKE_REQUEST: {
        if (length != sizeof(XVFSREQUEST)) return ERR_INVALID_PARAMETER;
        const auto* caller = reinterpret_cast<const XVFSREQUEST*>(buffer);
        // A non-zero length with a null pointer is refused before anything is freed, so a rejected
        // call keeps the previous request.
        if ((caller->dwParamLength && !caller->pszParam) || (caller->dwDataLength && !caller->pszData))
          return ERR_INVALID_PARAMETER;
        FreeBytes(m_xRequest.pszParam);
        FreeBytes(m_xRequest.pszData);
        m_xRequest.dwParamLength = 0;
        m_xRequest.dwDataLength = 0;
        m_xRequest.pszParam = CopyBytes(caller->pszParam, caller->dwParamLength);
        m_xRequest.dwParamLength = caller->dwParamLength;
        m_xRequest.pszData = CopyBytes(caller->pszData, caller->dwDataLength);
        m_xRequest.dwDataLength = caller->dwDataLength;
        return ERR_SUCCESS;
      }
      case RESPONSE_TO_BUFFER: {
        if (length != GetResponseSize()) return ERR_INVALID_PARAMETER;
        CWireWriter w(buffer, length);
        // ResponseLength is used for both the count and the bytes, so a null text with a stale
        // length writes 0 bytes.
        w.U32(ResponseLength());
        w.Bytes(m_xResponse.pszText, ResponseLength());
        return ERR_SUCCESS;
      }
      case BUFFER_TO_RESPONSE: {
        // As on the request path, the length stays 0 while the new text is read and is set only
        // once the text is complete.
        FreeBytes(m_xResponse.pszText);
        m_xResponse.dwLength = 0;
        CWireReader r(buffer, length);
        uint32_t t = r.U32();
        m_xResponse.pszText = ReadBytes(r, t);
        m_xResponse.dwLength = t;
        r.End();
        return ERR_SUCCESS;
      }
      case RESPONSE_TO_CALLER: {
        // The caller receives its own malloc'd copy, ending in NUL; t counts the bytes without
        // that NUL.
        if (length != sizeof(XVFSRESPONSE)) return ERR_INVALID_PARAMETER;
        auto* caller = reinterpret_cast<XVFSRESPONSE*>(buffer);
        uint32_t t = ResponseLength();
        caller->pszText = CopyBytes(m_xResponse.pszText, t);  // even an empty reply is freed
        caller->dwLength = t;
        caller->dwReserved = 0;
        return ERR_SUCCESS;
      }
    }
    // Operations the switch does not handle come here.
    return ERR_INVALID_PARAMETER;
  });
}
