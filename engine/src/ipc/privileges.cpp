// IPC handlers: local programs' requests over the daemon's IPC, queued as work and answered here.
// Message 7: the rights of a user on this cluster's directory object, which
// the CIM provider checks before it serves a caller.
#include <time.h>

#include <exception>

#include "dsml/dsmlconnection.h"
#include "ipc/dualname.h"
#include "zub/zuberror.h"
#include "zub/zublog.h"
#include "zub/zubtrace.h"
#include "zubeng/errors.h"
#include "zubeng/ipcintake.h"
#include "zubeng/registration.h"

namespace {

constexpr int kTries = 3;

void PauseBetweenTries() {
  struct timespec half = {0, 500 * 1000 * 1000};
  nanosleep(&half, nullptr);
}

}  // namespace

extern "C" uint32_t ZUBENG_GetUserPrivileges(const char* userDN, uint32_t* privileges) {
  if (!privileges) return ERR_INVALID_PARAMETER;
  *privileges = 0;
  if (!userDN) return ERR_INVALID_PARAMETER;
  if (!g_bMember.load()) return ERR_NOT_MEMBER;
  uint32_t eErr = ERR_DIRECTORY_READ;
  try {
    const CDsmlString clusterDN = g_strClusterDN.Get();
    const CDsmlString trustee(userDN);
    const CDsmlString rights(DSML_ALL_ATTRIBUTES_RIGHTS);
    // Each try over a fresh gateway connection: a failed one leaves nothing behind.
    for (int attempt = 1; attempt <= kTries; ++attempt) {
      CPipeDsmlConnection connection;
      int value = 0;
      if (connection.GetEffectivePrivileges(clusterDN, trustee, rights, &value)) {
        *privileges = static_cast<uint32_t>(value);
        eErr = ERR_SUCCESS;
        break;
      }
      if (attempt < kTries) PauseBetweenTries();
    }
  } catch (std::exception& e) {
    eErr = ZUBENG_TranslateStdException(e, "Cluster(440.r862):");
  }
  if (g_nLogLevel > 0)
    ZUBLIB_Log(LOG_DEBUG, "Cluster(445.r862): Validated user \"%s\" pivileges (%d).  Status %d.",
               userDN, static_cast<int>(*privileges), static_cast<int>(eErr));
  return eErr;
}
ZUBENG_ALSO_ZUBSDK(GetUserPrivileges, uint32_t, (const char*, uint32_t*));
