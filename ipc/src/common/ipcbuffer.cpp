/*
 * Owns one heap byte block and moves it to and from a shared-memory segment or a pipe through the
 * transport functions. Alloc replaces any earlier block, so the expected size must be allocated
 * before a read. Without a block m_qwLength stays 0, and both writes then succeed without calling
 * the transport.
 */
#include <new>

#include "zub/zuberror.h"
#include "zub/zubipctransport.h"

uint32_t CIpcBuffer::Alloc(uint64_t size) {
  // Freeing first means a failed or zero-size Alloc leaves the buffer empty rather than holding
  // the old block.
  Free();
  if (size == 0) return ERR_SUCCESS;
  try {
    m_pData = new char[size];
  } catch (const std::bad_alloc&) {
    return ERR_NO_MEMORY;
  } catch (const std::exception&) {  // an array size the allocator refuses
    return ERR_UNKNOWN;
  }
  m_qwLength = size;
  return ERR_SUCCESS;
}

void CIpcBuffer::Free() {
  delete[] m_pData;
  m_pData = nullptr;
  m_qwLength = 0;
}

uint32_t CIpcBuffer::ReadSharedMemory(int32_t key, uint64_t offset) {
  // A shared-memory read fills exactly m_qwLength bytes, so it is refused until Alloc has given
  // the buffer a size.
  if (m_qwLength == 0) return ERR_INVALID_PARAMETER;
  return ZUBIPC_SharedMemoryRead(key, m_qwLength, m_pData, offset);
}

uint32_t CIpcBuffer::WriteSharedMemory(int32_t key, uint64_t offset) const {
  if (m_qwLength == 0) return ERR_SUCCESS;
  return ZUBIPC_SharedMemoryWrite(key, m_qwLength, m_pData, offset);
}

uint32_t CIpcBuffer::ReadPipe(int fd, long timeout) {
  return ZUBIPC_ReadPipe(fd, m_pData, m_qwLength, timeout);
}

uint32_t CIpcBuffer::WritePipe(int fd) const {
  if (m_qwLength == 0) return ERR_SUCCESS;
  return ZUBIPC_WritePipe(fd, m_pData, m_qwLength);
}
