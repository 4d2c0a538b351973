// lab_zubresource: asks one node's daemon over its IPC, as the CIM provider
// asks it (message 3), to bring a resource online or take it offline. A
// tool of the lab's online and offline commands, run with ZUB_ROOT set to
// the node's root.
//   lab_zubresource online RESOURCE [NODE]
//   lab_zubresource offline RESOURCE
// Prints whether the daemon queued the change; exit status 0 when it did,
// 1 when it refused, 2 for bad arguments.
#include <cstdio>
#include <cstring>

#include "zub/zuberror.h"
#include "zub/zubipcclient.h"
#include "zub/zublog.h"

namespace {

// An online asks the peers first (up to 10 s when one does not answer).
const long kTimeoutSeconds = 30;

// The client logs its failures; the answer's code says enough here.
void Quiet(int, const char*, void*) {}

// The texts of the codes a refusal can carry.
const char* Text(uint32_t code) {
  switch (code) {
    case ERR_INVALID_OBJECT: return "not a resource of this cluster's cache";
    case ERR_INVALID_RESOURCE_STATE: return "it runs or may run in another cluster";
    case ERR_INVALID_PARAMETER: return "bad name";
    case ERR_RESOURCE_BUSY: return "the resource is busy";
    case ERR_LOCK: return "no daemon runs";
    case ERR_TIMEOUT: return "no answer";
    default: return "refused";
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool online = argc >= 3 && std::strcmp(argv[1], "online") == 0;
  const bool offline = argc == 3 && std::strcmp(argv[1], "offline") == 0;
  if ((!online && !offline) || argc > 4) {
    std::fprintf(stderr, "usage: lab_zubresource online RESOURCE [NODE] | offline RESOURCE\n");
    return 2;
  }
  ZUBLIB_SetLogHook(Quiet, nullptr);
  XZUBIPCRESOURCECONTROL request;
  std::memset(&request, 0, sizeof request);
  request.qwSize = sizeof request;
  request.pszResource = argv[2];
  request.dwOnline = online ? 1 : 0;
  request.pszNode = argc == 4 ? argv[3] : nullptr;
  uint32_t e = ZUBIPC_SendEx(IPC_RESOURCE_CONTROL, &request, sizeof request, nullptr, 0, 0, kTimeoutSeconds);
  if (e == ERR_SUCCESS) {
    std::printf("%s of %s queued\n", online ? "online" : "offline", argv[2]);
    return 0;
  }
  std::printf("%s of %s refused: status %u (%s)\n", online ? "online" : "offline", argv[2], e, Text(e));
  return 1;
}
