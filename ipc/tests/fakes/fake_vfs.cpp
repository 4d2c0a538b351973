// Stand-in of the control-file library's IPC handler for the IPC tests,
// built as "libzubvfs.so" in a folder of its own. See fakecontrol.h.
#include <cstdlib>
#include <cstring>
#include <string>

#include "fakehandler.h"
#include "zub/zuberror.h"
#include "zub/zubipcmsg.h"

extern "C" uint32_t ZUBVFS_ServiceIpc(XVFSREQUEST* request, XVFSRESPONSE* response) {
  if (!request || !response) return ERR_INVALID_PARAMETER;
  fakeipc::Pause(6);
  response->dwLength = 0;
  response->pszText = nullptr;
  // The lengths count the terminators the shim sends along.
  std::string param(request->pszParam, request->dwParamLength ? request->dwParamLength - 1 : 0);
  std::string data(request->pszData, request->dwDataLength ? request->dwDataLength - 1 : 0);
  if (param != "Config" && param != "Manage") return ERR_INVALID_PARAMETER;
  if (data == "noreply") return ERR_SUCCESS;
  std::string reply = fakeipc::VfsReply(param, data);
  response->pszText = static_cast<char*>(std::malloc(reply.size() + 1));
  if (!response->pszText) return ERR_NO_MEMORY;
  std::memcpy(response->pszText, reply.c_str(), reply.size() + 1);
  response->dwLength = static_cast<uint32_t>(reply.size() + 1);
  return ERR_SUCCESS;
}
