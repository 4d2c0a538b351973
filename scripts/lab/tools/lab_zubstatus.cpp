// lab_zubstatus: what the status engine of one node's daemon holds, asked
// over the daemon's IPC as the CIM provider asks it (message 1 for the
// cluster and its peers, message 2 for the resources). A tool of the lab's
// status command, run with ZUB_ROOT set to the node's root. One line each:
//   cluster NAME enabled|disabled revision N
//   peer NAME STATE-WORD
//   resource NAME enabled|disabled primary|secondary LOCATION|- busy|idle revision N
//   error message N status CODE
// Exit status 0 when both answers came, 1 otherwise.
#include <cstdio>

#include "zub/zuberror.h"
#include "zub/zubipcclient.h"
#include "zub/zublog.h"
#include "zub/zubrecordops.h"

namespace {

const long kTimeoutSeconds = 5;

// The words of the management control file for connection states.
const char* StateWord(uint32_t state) {
  static const char* const kWords[] = {"okay",          "authenticating", "invalidCredentials",
                                       "cannotConnect", "notAuthorized",  "unknown"};
  return state < 6 ? kWords[state] : "cannotConnect";
}

// The client logs its failures; the answer codes say enough here.
void Quiet(int, const char*, void*) {}

bool PrintCluster() {
  _XZUBCLUSTERDATA* data = ZUBLIB_AllocClusterData();
  if (!data) return false;
  uint32_t e = ZUBIPC_SendEx(IPC_GET_CLUSTER_DATA, data, sizeof *data, data, sizeof *data, 0,
                             kTimeoutSeconds);
  if (e == ERR_SUCCESS) {
    const _XZUBCLUSTER& c = data->xCluster;
    std::printf("cluster %s %s revision %u\n", c.szName, (c.dwFlags & 1u) ? "enabled" : "disabled",
                c.dwRevision);
    for (const _XZUBPEERSTATUS* s = data->pPeerStatus; s; s = s->pNext)
      std::printf("peer %s %s\n", s->szName, StateWord(s->dwState));
  } else {
    std::printf("error message 1 status %u\n", e);
  }
  ZUBLIB_FreeClusterData(data);
  return e == ERR_SUCCESS;
}

bool PrintResources() {
  _XZUBRESOURCEDATA* list = ZUBLIB_AllocResourceData();
  if (!list) return false;
  uint32_t e = ZUBIPC_SendEx(IPC_GET_RESOURCE_DATA, list, sizeof *list, list, sizeof *list, 0,
                             kTimeoutSeconds);
  if (e == ERR_SUCCESS) {
    for (const _XZUBRESOURCEDATA* d = list; d; d = d->pNext) {
      const _XZUBRESOURCE& r = d->xResource;
      std::printf("resource %s %s %s %s %s revision %u\n", r.szName,
                  (r.dwFlags & 1u) ? "enabled" : "disabled",
                  (r.dwFlags & 0x40000000u) ? "secondary" : "primary",
                  d->szLocation[0] ? d->szLocation : "-", (d->dwState & 1u) ? "busy" : "idle",
                  d->dwRevision);
    }
  } else if (e != ERR_NO_DATA) {  // 1023: nothing cached
    std::printf("error message 2 status %u\n", e);
  }
  ZUBLIB_FreeResourceData(list, 1);
  return e == ERR_SUCCESS || e == ERR_NO_DATA;
}

}  // namespace

int main() {
  ZUBLIB_SetLogHook(Quiet, nullptr);
  bool ok = PrintCluster();
  ok = PrintResources() && ok;
  return ok ? 0 : 1;
}
