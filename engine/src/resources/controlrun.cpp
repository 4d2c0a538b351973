// Resources: a resource's online and offline through the cluster services, and resource queries.
// The frame of one online or offline, and the run of its load or unload scripts.
#include "controlrun.h"

#include <string.h>

#include <exception>

#include "resourcewatch.h"
#include "zub/zuberror.h"
#include "zub/zubrecordops.h"
#include "zub/zubtrace.h"
#include "zubeng/errors.h"
#include "zubeng/status.h"

uint32_t ZubRes::RunControl(const char* resource, const char* thrownAt, const char* checkAt,
                            const std::function<uint32_t(XControlRun&)>& body) {
  uint32_t eErr;
  XControlRun run;
  try {
    eErr = body(run);
  } catch (std::exception& e) {
    eErr = ZUBENG_TranslateStdException(e, thrownAt);
  } catch (...) {
    eErr = ERR_UNKNOWN;
  }
  // Whatever ended the work, no watch entry may outlive the event.
  g_cxResourceWatch.RemoveWatch(resource, &run.event);
  ZUBLIB_FreeNVPair(run.params, 1);
  g_cxStatus.ClearBusyFlag(resource);
  ZUB_CHECK(checkAt, ERR_SUCCESS == eErr);
  run.engine.Deinit();
  if (run.info) ZUBLIB_FreeResource(run.info, 1);
  return eErr;
}

uint32_t ZubRes::RunScripts(const char* resource, bool load, XControlRun& run) {
  run.info = ZUBLIB_AllocResource();
  if (!run.info) return ERR_NO_MEMORY;
  strcpy(run.info->szName, resource);
  uint32_t eErr = g_cxStatus.GetResourceInfo(run.info);
  if (eErr != ERR_SUCCESS) return eErr;
  const _XZUBSCRIPTDATA* scripts = load ? run.info->pLoadScripts : run.info->pUnloadScripts;
  if (scripts) {
    eErr = run.engine.Init(scripts, run.params);
    if (eErr == ERR_SUCCESS) eErr = run.engine.Execute();
  }
  return eErr;
}
