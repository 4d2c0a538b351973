// Scripts: resource scripts run in an embedded Perl interpreter, and the script API they call.
// A batch of scripts: each run under the script mutex with its one-time key.
#include "zubeng/perlengine.h"

#include <string.h>

#include <exception>

#include "scripts/perlrun.h"
#include "scripts/scriptfile.h"
#include "zub/zuberror.h"
#include "zub/zublist.h"
#include "zub/zublog.h"
#include "zub/zubproc.h"
#include "zub/zubtrace.h"
#include "zubeng/errors.h"
#include "zubeng/guid.h"
#include "zubeng/status.h"

// One mutex for every engine. Only runs flagged serial or quiet take it, so those runs never
// overlap one another; unflagged runs ignore it.
pthread_mutex_t CPerlEngine::m_hMutex = PTHREAD_MUTEX_INITIALIZER;

namespace {

// Bits of a script's dwFlags: CIM gives the script --cim and its two keys, serial takes the mutex,
// and quiet takes the mutex and lowers the log level for the run.
const uint32_t kFlagCim = 0x1;
const uint32_t kFlagSerial = 0x2;
const uint32_t kFlagQuiet = 0x4;

// Holds the script mutex, the lowered log level and the script's one-time
// key for one run, and gives each back however the run ends.
class CRunScope {
 public:
  // The script must outlive the scope, as the destructor reads its xKey.
  explicit CRunScope(const _XZUBSCRIPTDATA* script) : m_pScript(script) {}
  // Undone in reverse order, so the key is gone and the log level is back before the mutex lets
  // another locked run start.
  ~CRunScope() {
    if (m_bKey) g_cxStatus.ClearScriptAuthKey(&m_pScript->xKey);
    if (m_bLevel) g_nLogLevel = m_nSavedLevel;
    if (m_bLocked) pthread_mutex_unlock(&CPerlEngine::m_hMutex);
  }
  CRunScope(const CRunScope&) = delete;
  CRunScope& operator=(const CRunScope&) = delete;

  // m_bLocked records success, so the destructor unlocks only a mutex this scope locked.
  bool Lock() { return m_bLocked = pthread_mutex_lock(&CPerlEngine::m_hMutex) == 0; }
  void LowerLogLevel() {
    m_nSavedLevel = g_nLogLevel;
    // The level is process-wide. Holding the mutex keeps two quiet runs from saving each other's
    // lowered value.
    g_nLogLevel = 1;
    m_bLevel = true;
  }
  uint32_t CreateKey(_XZUBGUID* authKey) {
    uint32_t rc = g_cxStatus.CreateScriptAuthKey(&m_pScript->xKey, authKey);
    // The key is cleared on the way out only if it was created.
    m_bKey = rc == ERR_SUCCESS;
    return rc;
  }

 private:
  const _XZUBSCRIPTDATA* m_pScript;
  bool m_bLocked = false;
  bool m_bLevel = false;
  bool m_bKey = false;
  int32_t m_nSavedLevel = 0;
};

}  // namespace

// Collects the linked list of scripts and keeps the caller's parameter list and its last node for
// _Execute. When that node is null, each script gets only its own parameters. A null list of
// scripts is refused.
uint32_t CPerlEngine::Init(const _XZUBSCRIPTDATA* scripts, _XZUBNVPAIR* parameters) {
  if (!ZUB_CHECK("PerlEngine(104.r862):", scripts)) return ERR_INVALID_PARAMETER;
  m_pParameters = parameters;
  m_pLastParameter = zub::LastOf(parameters);
  try {
    for (const _XZUBSCRIPTDATA* s = scripts; s; s = s->pNext) m_lScripts.push_back(CScript{s, s->wOrder});
  } catch (std::exception& e) {
    return ZUBENG_TranslateStdException(e, "PerlEngine(120.r862):");
  }
  // std::list::sort keeps equal orders in list order: orders 2, 1, 2 run as 1, then the first 2,
  // then the second 2.
  m_lScripts.sort([](const CScript& a, const CScript& b) { return a.order < b.order; });  // stable
  return ERR_SUCCESS;
}

uint32_t CPerlEngine::Execute() {
  // Nothing to run, either because Init found no scripts or because Deinit has cleared them.
  if (m_lScripts.empty()) return ERR_INVALID_PARAMETER;
  uint32_t status = ERR_SUCCESS;
  int runs = 0;
  try {
    ZUBLIB_Log(LOG_INFO, "PerlEngine(170.r862): *** Executing %d Perl script(s) ***",
               static_cast<int>(m_lScripts.size()));
    // Stops at the first failure, and runs counts the failed script too: if the second of three
    // fails, 2 are logged with that script's status.
    for (const CScript& s : m_lScripts) {
      ++runs;
      status = _Execute(s.script);
      if (status != ERR_SUCCESS) break;
    }
  } catch (std::exception& e) {
    status = ZUBENG_TranslateStdException(e, "PerlEngine(185.r862):");
  }
  ZUBLIB_Log(LOG_INFO, "PerlEngine(191.r862): *** Executed %d Perl script(s).  Final Status: %d ***", runs,
             static_cast<int>(status));
  return status;
}

uint32_t CPerlEngine::Deinit() {
  m_lScripts.clear();
  return ERR_SUCCESS;
}

uint32_t CPerlEngine::_Execute(const _XZUBSCRIPTDATA* script) {
  CScriptFile files;
  uint32_t rc;
  if (m_pLastParameter) {
    // The script's own parameters follow the caller's for this one run.
    m_pLastParameter->pNext = script->pParams;
    rc = files.Create(script->pszScript, m_pParameters);
    m_pLastParameter->pNext = nullptr;
  } else {
    rc = files.Create(script->pszScript, script->pParams);
  }
  if (rc != ERR_SUCCESS) return rc;

  CRunScope scope(script);
  // A serial or quiet script that cannot get the mutex fails before anything runs.
  if ((script->dwFlags & (kFlagSerial | kFlagQuiet)) && !ZUB_CHECK("PerlEngine(262.r862):", scope.Lock()))
    return ERR_LOCK;
  if (script->dwFlags & kFlagQuiet) scope.LowerLogLevel();

  char key[ZUBLIB_GUID_STRING_SIZE] = "";
  char authKey[ZUBLIB_GUID_STRING_SIZE] = "";
  char arg0[] = "zubd", warn[] = "-w", cim[] = "--cim", keyOpt[] = "--key", key2Opt[] = "--key2";
  // With argc 3 Perl sees "zubd -w <script>". A CIM run uses all 8: --cim --key <key> --key2
  // <authKey>. argv[argc] is always null.
  char* argv[] = {arg0, warn, const_cast<char*>(files.ScriptPath()), cim, keyOpt, key, key2Opt, authKey, nullptr};
  int argc = 3;
  if (script->dwFlags & kFlagCim) {
    _XZUBGUID fresh;
    // A fresh one-time key is registered for this run only; the scope clears it when _Execute
    // returns.
    rc = scope.CreateKey(&fresh);
    if (rc != ERR_SUCCESS) return rc;
    ZUBLIB_GuidToString(key, sizeof key, &script->xKey);
    ZUBLIB_GuidToString(authKey, sizeof authKey, &fresh);
    // The fresh key lives on only as text in authKey, which is wiped after the run.
    ZUBENG_ClearGuid(&fresh);
    argc = 8;
  } else {
    argv[3] = nullptr;
  }

  const char* name = script->pszName ? script->pszName : "";
  ZUBLIB_Log(LOG_INFO, "PerlEngine(294.r862): *** Executing script \"%s\" at position %d ***", name,
             static_cast<int>(script->wOrder));
  int status = -1;
  // No interpreter gives ERR_NO_MEMORY and leaves status at -1 in the log. Any nonzero exit status
  // gives ERR_SAN_MANAGEMENT.
  if (!ZubEng::RunPerl(argc, argv, &status)) {
    rc = ERR_NO_MEMORY;
  } else {
    rc = status != 0 ? ERR_SAN_MANAGEMENT : ERR_SUCCESS;
  }
  explicit_bzero(authKey, sizeof authKey);
  ZUBLIB_Log(LOG_INFO, "PerlEngine(340.r862): *** Executed script \"%s\".  Script returned: %d, Status: %d ***",
             name, status, static_cast<int>(rc));
  return rc;
}
