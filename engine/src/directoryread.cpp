/*
 * Reads one directory entry by DN over a fresh pipe connection; only memory exhaustion is caught,
 * so other exceptions reach the caller.
 */
#include "directoryread.h"

#include <new>

#include "dsml/dsmlconnection.h"
#include "zub/zuberror.h"

uint32_t ZubEng::ReadEntryByDN(const CDsmlString& dn, CDsmlEntry* entry) {
  if (!entry) return ERR_INVALID_PARAMETER;
  try {
    CPipeDsmlConnection connection;
    return connection.Read(dn, entry) ? ERR_SUCCESS : ERR_DIRECTORY_READ;
  } catch (std::bad_alloc&) {
    return ERR_NO_MEMORY;
  }
}
