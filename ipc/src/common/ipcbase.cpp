/*
 * Holds the parts that every IPC message shares: creating a message from its id, and two buffer
 * checks that each message's Serialize runs before it touches the buffer. RecordBufferOk serves
 * the messages that carry records. TextBufferCheck serves the text messages, whose response
 * operations have no data, so they are complete once their (NULL, 0) buffer is accepted.
 */
#include "ipcmessages.h"

CIpcBase::~CIpcBase() = default;

const char* CIpcBase::GetLibraryName() const { return nullptr; }

// Each known id gets its own class through non-throwing new. A failed allocation and an id outside
// the switch both end as NULL.
CIpcBase* CIpcBase::Factory(EZUBIPCMSG id) {
  switch (id) {
    case IPC_GET_CONNECTIONS: return new (std::nothrow) CGetConnections;
    case IPC_GET_CLUSTER_DATA: return new (std::nothrow) CGetClusterData;
    case IPC_GET_RESOURCE_DATA: return new (std::nothrow) CGetResourceData;
    case IPC_RESOURCE_CONTROL: return new (std::nothrow) CResourceControl;
    case IPC_RECEIVE_HEALTH_TABLE: return new (std::nothrow) CReceiveHealthTable;
    case IPC_UPDATE_CLUSTER_HEALTH: return new (std::nothrow) CUpdateClusterHealth;
    case IPC_VFS_REQUEST: return new (std::nothrow) CVfsRequest;
    case IPC_GET_USER_PRIVILEGES: return new (std::nothrow) CGetUserPrivileges;
    case IPC_POST_MIGRATE_CLEANUP: return new (std::nothrow) CPostMigrateCleanup;
  }
  return nullptr;
}

// Accepts only the six defined operations, and only with a non-null, non-empty buffer.
bool CIpcBase::RecordBufferOk(ESERIALIZE_OP op, const char* buffer, unsigned long length) {
  return op <= RESPONSE_TO_CALLER && buffer && length;
}

// *done is set before any return, so the caller can test it whatever the status. It is cleared
// only for request operations 0-2 given a non-null, non-empty buffer; the message then processes
// that buffer itself.
uint32_t CIpcBase::TextBufferCheck(ESERIALIZE_OP op, const char* buffer, unsigned long length,
                                   bool* done) {
  *done = true;
  if (op > RESPONSE_TO_CALLER) return ERR_INVALID_PARAMETER;
  if (op >= RESPONSE_TO_BUFFER)  // no response data: only (NULL, 0) is right
    return !buffer && !length ? ERR_SUCCESS : ERR_INVALID_PARAMETER;
  if (!buffer || !length) return ERR_INVALID_PARAMETER;
  *done = false;
  return ERR_SUCCESS;
}
