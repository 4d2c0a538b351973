// IPC handlers: local programs' requests over the daemon's IPC, queued as work and answered here.
// Message 7: the rights of a user on this cluster's directory object, which
// the CIM provider checks before it serves a caller.
#include <time.h>

#include <strings.h>

#include <exception>
#include <list>
#include <mutex>
#include <string>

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

// The rights the directory last gave each user. When the request to the
// directory cannot even be written on this node (a full temporary folder),
// the user is answered from here: the peers' own user among them, whose
// status queries must not fail for a full disk. Few users ask (the peers',
// the monitors', administrators); beyond kRemembered the oldest answer goes.
// Each answer holds for the cluster object it was given on.
constexpr size_t kRemembered = 64;
struct XRights {
  std::string cluster;
  std::string user;
  uint32_t privileges;
};
std::mutex s_hRememberedMutex;
std::list<XRights> s_lRemembered;  // newest first

bool Same(const XRights& known, const char* clusterDN, const char* userDN) {
  return strcasecmp(known.cluster.c_str(), clusterDN) == 0 && strcasecmp(known.user.c_str(), userDN) == 0;
}

void Remember(const char* clusterDN, const char* userDN, uint32_t privileges) {
  std::lock_guard<std::mutex> lock(s_hRememberedMutex);
  for (auto it = s_lRemembered.begin(); it != s_lRemembered.end(); ++it) {
    if (!Same(*it, clusterDN, userDN)) continue;
    s_lRemembered.erase(it);
    break;
  }
  s_lRemembered.push_front({clusterDN, userDN, privileges});
  if (s_lRemembered.size() > kRemembered) s_lRemembered.pop_back();
}

bool Remembered(const char* clusterDN, const char* userDN, uint32_t* privileges) {
  std::lock_guard<std::mutex> lock(s_hRememberedMutex);
  for (const XRights& known : s_lRemembered) {
    if (!Same(known, clusterDN, userDN)) continue;
    *privileges = known.privileges;
    return true;
  }
  return false;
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
    const char* cluster = clusterDN.GetString() ? clusterDN.GetString() : "";
    const CDsmlString trustee(userDN);
    const CDsmlString rights(DSML_ALL_ATTRIBUTES_RIGHTS);
    // Each try over a fresh gateway connection: a failed one leaves nothing behind.
    for (int attempt = 1; attempt <= kTries; ++attempt) {
      CPipeDsmlConnection connection;
      int value = 0;
      if (connection.GetEffectivePrivileges(clusterDN, trustee, rights, &value)) {
        *privileges = static_cast<uint32_t>(value);
        eErr = ERR_SUCCESS;
        Remember(cluster, userDN, *privileges);
        break;
      }
      // Not the directory's failure but this node's: trying again in half a
      // second finds the same disk; what the directory said last answers.
      if (connection.RequestNotWritten()) {
        if (Remembered(cluster, userDN, privileges)) eErr = ERR_SUCCESS;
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
