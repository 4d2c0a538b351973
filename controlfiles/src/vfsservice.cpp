// IPC message 6 inside the daemon: a control-file write handed to the verb
// handler its parameter names, and the reply text handed back.
#include <stdlib.h>
#include <string.h>

#include "zub/zuberror.h"
#include "zub/zublog.h"
#include "zub/zubvfs.h"

namespace {
// The null row ends the table; the lookup loop in VFSLIB_ServiceIpc stops on it.
const XVFSPARAMHANDLER g_xVFSParamHandlers[] = {
    {"Config", ZUBVFS_ConfigHandler},
    {"Manage", ZUBVFS_ManageHandler},
    {nullptr, nullptr},
};

// Requests may carry clear-text credentials: the reply buffers are wiped
// before they go.
void ReleaseText(AfsResult* result) {
  if (result->text) {
    // The whole capacity is wiped, not just the used part, and a negative capacity counts as zero.
    explicit_bzero(result->text, static_cast<size_t>(result->capacity > 0 ? result->capacity : 0));
    free(result->text);
  }
  if (result->workBuffer) {
    explicit_bzero(result->workBuffer, static_cast<size_t>(result->workCapacity > 0 ? result->workCapacity : 0));
    free(result->workBuffer);
  }
}
}  // namespace

extern "C" uint32_t VFSLIB_ServiceIpc(XVFSREQUEST* request, XVFSRESPONSE* response,
                                      const XVFSPARAMHANDLER* handlers) {
  if (!request || !response || !handlers) return ERR_INVALID_PARAMETER;
  // Zeroed before the lookup, so on every early return the caller sees no reply text.
  memset(response, 0, sizeof *response);
  // A null parameter is matched as the empty string.
  const char* param = request->pszParam ? request->pszParam : "";
  const XVFSPARAMHANDLER* row = handlers;
  while (row->pszParam && strcmp(row->pszParam, param) != 0) ++row;
  if (!row->pszParam) {
    ZUBLIB_Log(LOG_ERR, "VfsLib(578.r862): Did not find a handler for request with param='%s'", param);
    return ERR_INVALID_PARAMETER;
  }
  AfsResult local;
  memset(&local, 0, sizeof local);
  uint32_t status = ERR_SUCCESS;
  // The handler writes into a local result, whose buffers stay owned here.
  int rc = row->pfnHandler(static_cast<int>(request->dwParamLength), param,
                           static_cast<int>(request->dwDataLength), request->pszData ? request->pszData : "", 0,
                           &local);
  // When the handler fails, any reply text it wrote is still passed back along with the failure
  // status.
  if (rc != 0) {
    ZUBLIB_Log(LOG_ERR, "VfsLib(596.r862): Error executing handler : %d", rc);
    status = ERR_UNKNOWN;
  }
  // The copy gets a terminating NUL that dwLength counts. If allocation fails, the reply goes back
  // without text and the status is unchanged.
  if (local.text && local.used > 0) {
    char* copy = static_cast<char*>(malloc(local.used + 1));
    if (!copy) {
      ZUBLIB_Log(LOG_ERR, "VfsLib(611.r862): Error allocating memory for VFS response.");
    } else {
      memcpy(copy, local.text, local.used);
      copy[local.used] = '\0';
      response->pszText = copy;
      response->dwLength = static_cast<uint32_t>(local.used + 1);
    }
  }
  // Runs on every path after the handler, so the local buffers are wiped and freed before
  // returning.
  ReleaseText(&local);
  return status;
}

extern "C" uint32_t ZUBVFS_ServiceIpc(XVFSREQUEST* request, XVFSRESPONSE* response) {
  return VFSLIB_ServiceIpc(request, response, g_xVFSParamHandlers);
}
