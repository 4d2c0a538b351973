// Caller authorization: the object manager names the caller, a local user,
// in "CMPIPrincipal"; the account-management library gives that user's
// directory name, and the daemon its privileges on the cluster object (IPC
// message 7), cached per name for the configured time. Every failure on the
// way refuses the caller and caches nothing.
#include <dlfcn.h>
#include <pwd.h>
#include <strings.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "privilegecache.h"
#include "providercommon.h"
#include "providercore.h"
#include "providersettings.h"
#include "qum/qum_misc.h"
#include "zub/zubipcclient.h"
#include "zub/zublog.h"
#include "zub/zubroot.h"

namespace {

const char kQumLibrary[] = "/usr/lib64/libqum_misc.so";
const char kQumFunction[] = "qumGetUserFDNfromUID";

class CCacheLock {
 public:
  CCacheLock() { pthread_mutex_lock(&g_hPrivilegeCacheMutex); }
  ~CCacheLock() { pthread_mutex_unlock(&g_hPrivilegeCacheMutex); }
  CCacheLock(const CCacheLock&) = delete;
  CCacheLock& operator=(const CCacheLock&) = delete;
};

void Refused(const char* user) {
  ZUBLIB_Log(LOG_NOTICE, "ProviderCore(1151.r862): ZUB: Attempted unauthorized access.  User: %s", user);
}

// The local user's id; false when no local user has that name.
bool LocalUser(const char* name, uid_t* uid) {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  struct passwd pw, *found = nullptr;
  if (getpwnam_r(name, &pw, buf.data(), buf.size(), &found) != 0 || !found) return false;
  *uid = found->pw_uid;
  return true;
}

}  // namespace

void CProviderCore::initQUM() {
  std::lock_guard<std::mutex> lock(m_hQumMutex);
  if (m_hQum) return;
  const std::string path = zub::RootPath(kQumLibrary);
  m_hQum = dlopen(path.c_str(), RTLD_NOW);
  if (!m_hQum) {
    const char* why = dlerror();
    ZUBLIB_Log(LOG_ERR, "ProviderCore(1169.r862): ZUB: failed to open %s: error=\"%s\"", path.c_str(),
               why ? why : "");
    return;
  }
  m_pfnGetUserFDN = reinterpret_cast<FGetUserFDN>(dlsym(m_hQum, kQumFunction));
  if (!m_pfnGetUserFDN) {
    const char* why = dlerror();
    ZUBLIB_Log(LOG_ERR, "ProviderCore(1177.r862): ZUB: failed to load: error=\"%s\"", why ? why : "");
  }
}

CProviderCore::FGetUserFDN CProviderCore::UserFDNFunction() {
  std::lock_guard<std::mutex> lock(m_hQumMutex);
  return m_pfnGetUserFDN;
}

CMPIrc CProviderCore::authorize(const CmpiContext& ctx) {
  const time_t now = time(nullptr);
  char dn[QUM_FDN_BUFFER_SIZE] = "";
  try {
    initQUM();
    CmpiString principal = ctx.getEntry("CMPIPrincipal");
    uid_t uid = 0;
    FGetUserFDN getUserFDN = UserFDNFunction();
    if (!getUserFDN || !LocalUser(principal.charPtr(), &uid) || getUserFDN(uid, dn) != 0) {
      // Without the caller's directory name there is nothing to ask the
      // daemon about: refused.
      ZUBLIB_Log(LOG_ERR, "ProviderCore(969.r862): ZUB: unable to obtain FDN from UID");
      dn[0] = '\0';
      Refused(principal.charPtr());
      return CMPI_RC_ERR_ACCESS_DENIED;
    }
    dn[sizeof dn - 1] = '\0';
    if (ZubPrvDebug()) ZUBLIB_Log(LOG_DEBUG, "ProviderCore(981.r862): ZUB: Principal DN: %s", dn);
    const size_t length = std::strlen(dn);
    if (length > ZUB_DN_SIZE - 1) {
      Refused(dn);
      return CMPI_RC_ERR_ACCESS_DENIED;
    }

    {
      CCacheLock lock;
      for (auto it = g_cxPrivilegeCache.begin(); it != g_cxPrivilegeCache.end(); ++it) {
        if (strcasecmp(it->szUserDN, dn) != 0) continue;
        if (ZubPrvDebug()) ZUBLIB_Log(LOG_DEBUG, "ProviderCore(1033.r862): ZUB: Found user in cache");
        if (now < it->tExpiry) {
          if (ZubPrvDebug())
            ZUBLIB_Log(LOG_DEBUG, "ProviderCore(1043.r862): ZUB: User is valid.  User: %s, Privileges: %d", dn,
                       static_cast<int>(it->dwPrivileges));
          return ZubPrvPrivilegesAllow(it->dwPrivileges) ? CMPI_RC_OK : CMPI_RC_ERR_ACCESS_DENIED;
        }
        g_cxPrivilegeCache.erase(it);
        break;
      }
    }

    // The daemon is asked without the lock held.
    uint32_t privileges = 0;
    uint32_t e = ZUBIPC_SendEx(IPC_GET_USER_PRIVILEGES, dn, length, &privileges, sizeof privileges,
                               ZUBIPC_CHANNEL_PROVIDER, -1);
    if (e != 0) {
      if (ZubPrvDebug()) ZUBLIB_Log(LOG_DEBUG, "ProviderCore(1126.r862): ZUB:  Failed to get privileges for user %s", dn);
      return static_cast<CMPIrc>(ZUBPRV_TranslateZubError(e));
    }

    XZUBUSERPRIVILEGE entry;
    std::memcpy(entry.szUserDN, dn, length + 1);
    entry.dwPrivileges = privileges;
    entry.tExpiry = now + static_cast<time_t>(g_cxProviderSettings.m_dwAuthorizationCacheTTL);
    {
      CCacheLock lock;
      g_cxPrivilegeCache.push_back(entry);
    }
    if (ZubPrvPrivilegesAllow(privileges)) return CMPI_RC_OK;
    Refused(dn);
    return CMPI_RC_ERR_ACCESS_DENIED;
  } catch (const CmpiStatus& st) {
    ZUBLIB_Log(LOG_INFO, "ProviderCore(1140.r862): ZUB: CMPI authorization error: %d", static_cast<int>(st.rc()));
  } catch (const std::exception& e) {
    ZUBLIB_Log(LOG_INFO, "ProviderCore(1136.r862): ZUB: STD exception authorization error: %s", e.what());
  } catch (...) {
    ZUBLIB_Log(LOG_INFO, "ProviderCore(1146.r862): ZUB: Generic authorization error");
  }
  Refused(dn);
  return CMPI_RC_ERR_ACCESS_DENIED;
}
