// The control-file handler of the IPC benchmark, built as "libzubvfs.so" in
// a folder of its own: it answers every request with the same reply.
#include <cstdlib>
#include <cstring>

#include "benchrequest.h"
#include "zub/zuberror.h"
#include "zub/zubipcmsg.h"

extern "C" uint32_t ZUBVFS_ServiceIpc(XVFSREQUEST* request, XVFSRESPONSE* response) {
  static const std::string reply = ipcbench::Reply();
  if (!request || !response) return ERR_INVALID_PARAMETER;
  response->pszText = static_cast<char*>(std::malloc(reply.size() + 1));
  if (!response->pszText) return ERR_NO_MEMORY;
  std::memcpy(response->pszText, reply.c_str(), reply.size() + 1);
  response->dwLength = static_cast<uint32_t>(reply.size() + 1);
  return ERR_SUCCESS;
}
