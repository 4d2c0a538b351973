// Message 7: a user's distinguished name in, the user's privileges out.
#include <cstring>

#include "ipcmessages.h"

// The name buffer starts zeroed, so a name shorter than the buffer is always terminated.
CGetUserPrivileges::CGetUserPrivileges() { std::memset(m_szUserDN, 0, sizeof m_szUserDN); }

// The name is wiped before the object goes away.
CGetUserPrivileges::~CGetUserPrivileges() { std::memset(m_szUserDN, 0, sizeof m_szUserDN); }

uint32_t CGetUserPrivileges::operator()(void* handler) {
  // The handler reads the terminated name and writes the privileges into m_dwPrivileges, which the
  // response operations then copy out.
  return reinterpret_cast<ZUBIPC_GetUserPrivilegesFn>(handler)(m_szUserDN, &m_dwPrivileges);
}

uint32_t CGetUserPrivileges::Serialize(ESERIALIZE_OP op, char* buffer, unsigned long length) {
  if (!RecordBufferOk(op, buffer, length)) return ERR_INVALID_PARAMETER;
  switch (op) {
    case REQUEST_TO_BUFFER:
      // The wire request is the whole fixed-size name buffer, zero padding included, so the length
      // must match it exactly.
      if (length != sizeof m_szUserDN) return ERR_INVALID_PARAMETER;
      std::memcpy(buffer, m_szUserDN, sizeof m_szUserDN);
      return ERR_SUCCESS;
    case BUFFER_TO_REQUEST:
      if (length != sizeof m_szUserDN) return ERR_INVALID_PARAMETER;
      std::memcpy(m_szUserDN, buffer, sizeof m_szUserDN);
      m_szUserDN[sizeof m_szUserDN - 1] = '\0';  // the handler gets a terminated name
      return ERR_SUCCESS;
    case TAKE_REQUEST:
      // At least one byte must remain for the terminator. For example, a 5-byte name is copied
      // after zeroing, and bytes 5 onward stay 0.
      if (length >= sizeof m_szUserDN) return ERR_INVALID_PARAMETER;
      std::memset(m_szUserDN, 0, sizeof m_szUserDN);
      std::memcpy(m_szUserDN, buffer, length);
      return ERR_SUCCESS;
    case RESPONSE_TO_BUFFER:
    case RESPONSE_TO_CALLER:
      // Both response operations copy the 4-byte privilege value out: into the segment on the
      // server, and into the caller's variable on the client.
      if (length != sizeof m_dwPrivileges) return ERR_INVALID_PARAMETER;
      std::memcpy(buffer, &m_dwPrivileges, sizeof m_dwPrivileges);
      return ERR_SUCCESS;
    case BUFFER_TO_RESPONSE:
      if (length != sizeof m_dwPrivileges) return ERR_INVALID_PARAMETER;
      std::memcpy(&m_dwPrivileges, buffer, sizeof m_dwPrivileges);
      return ERR_SUCCESS;
  }
  return ERR_INVALID_PARAMETER;
}
