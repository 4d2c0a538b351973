// Minimal script engine: orders the batch and logs each script where the
// embedded interpreter would run it. The script engine replaces this file.
#include "zubeng/perlengine.h"

#include <algorithm>
#include <exception>

#include "zub/zuberror.h"
#include "zub/zublog.h"
#include "zubeng/errors.h"

// Only the pointers to the scripts and the parameters are kept, so the caller's list must outlive
// the engine. A second Init appends to the first one's scripts unless Deinit cleared them.
uint32_t CPerlEngine::Init(const _XZUBSCRIPTDATA* scripts, _XZUBNVPAIR* parameters) {
  if (!scripts) return ERR_INVALID_PARAMETER;
  m_pParameters = parameters;
  try {
    for (const _XZUBSCRIPTDATA* s = scripts; s; s = s->pNext) m_vScripts.push_back(s);
  } catch (std::exception& e) {
    return ZUBENG_TranslateStdException(e, "PerlEngine(120.r862):");
  }
  // A stable sort, so scripts with equal wOrder keep their order in the list.
  std::stable_sort(m_vScripts.begin(), m_vScripts.end(),
                   [](const _XZUBSCRIPTDATA* a, const _XZUBSCRIPTDATA* b) { return a->wOrder < b->wOrder; });
  return ERR_SUCCESS;
}

uint32_t CPerlEngine::Execute() {
  // Execute without a successful Init, or after Deinit, returns ERR_INVALID_PARAMETER.
  if (m_vScripts.empty()) return ERR_INVALID_PARAMETER;
  ZUBLIB_Log(LOG_INFO, "PerlEngine(170.r862): *** Executing %d Perl script(s) ***",
             static_cast<int>(m_vScripts.size()));
  uint32_t status = ERR_SUCCESS;
  int runs = 0;
  // runs counts every script reached, including one without text, which stops the batch: if the
  // third script has none, runs is 3, the status is ERR_INVALID_PARAMETER and later scripts are
  // not logged.
  for (const _XZUBSCRIPTDATA* s : m_vScripts) {
    ++runs;
    if (!s->pszScript) {
      status = ERR_INVALID_PARAMETER;
      break;
    }
    const char* name = s->pszName ? s->pszName : "";
    ZUBLIB_Log(LOG_INFO, "PerlEngine(294.r862): *** Executing script \"%s\" at position %d ***", name,
               static_cast<int>(s->wOrder));
    ZUBLIB_Log(LOG_WARNING, "PerlEngine(296.r862): Script engine not built yet: script \"%s\" not run", name);
  }
  ZUBLIB_Log(LOG_INFO, "PerlEngine(191.r862): *** Executed %d Perl script(s).  Final Status: %d ***", runs,
             static_cast<int>(status));
  return status;
}

uint32_t CPerlEngine::Deinit() {
  m_vScripts.clear();
  return ERR_SUCCESS;
}
