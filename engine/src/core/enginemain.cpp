// Core: the engine's start-up and shutdown, signals, status-code texts and identifiers.
// The engine's entry point: prepare the process, start the services one
// after the other, run the main loop, stop the services in reverse.
#include <limits.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <exception>

#include "cimxml/cimexception.h"
#include "core/enginesteps.h"
#include "scripts/perlruntime.h"
#include "zub/zublog.h"
#include "zub/zubrecordops.h"
#include "zub/zubroot.h"
#include "zubeng/engine.h"

namespace {

// Runs one step with every exception caught and logged: no exception leaves
// start-up, the main loop or the clean-up, so the services started so far
// are always stopped. False when the step threw.
template <class F>
bool Guarded(F&& step) {
  try {
    step();
    return true;
  } catch (CimXml::Exception& e) {
    char text[1024];
    std::snprintf(text, sizeof text, "%s(what=%s,eCode=%d,eID=%d) at %s:%d ", e.type(), e.what(),
                  e.getErrorCode(), e.getSubClassId(), e.getFile() ? e.getFile() : "", e.getLine());
    ZUBLIB_Log(LOG_ERR, "ZubEng(342.r862): Caught an exception: %s", text);
  } catch (std::exception& e) {
    ZUBLIB_Log(LOG_ERR, "ZubEng(346.r862): Caught a std::exception: %s", e.what());
  } catch (...) {
    ZUBLIB_Log(LOG_ERR, "ZubEng(351.r862): Caught unknown exception");
  }
  return false;
}

void SetWorkingDirectory() {
  char path[PATH_MAX];
  if (!ZUBLIB_RootPath("/tmp", path, sizeof path) || chdir(path) != 0)
    ZUBLIB_Log(LOG_ERR, "ZubEng(176.r862): Error setting working directory.");
}

}  // namespace

extern "C" int32_t ZUBENG_Main(void) {
  const ZubEng::XEngineSteps steps = ZubEng::g_xEngineSteps;

  openlog("ZUBD", LOG_NDELAY | LOG_PERROR, LOG_DAEMON);
  ZubEng::InitPerlRuntime();
  ZUBLIB_Log(LOG_INFO, "ZubEng(156.r862): Initializing ZUB daemon\n");
  (void)setsid();  // fails harmlessly when the caller leads its group already
  SetWorkingDirectory();

  // Nothing of the preparation is undone when a later step fails.
  if (!steps.pfnDownGroup()) return -5;
  if (!steps.pfnCreatePidFile()) return -6;
  steps.pfnRefuseLeftRequests();
  if (!steps.pfnSetupSignals()) return -10;
  std::set_terminate(ZUBENG_TerminateHandler);

  int32_t result = 0;
  size_t cleanup = 0;  // the whole chain after a normal run
  bool bStarted = true;
  for (const ZubEng::XLadderStep& step : steps.axLadder) {
    bool bUp = false;
    // A step that throws counts as failed: its own stop runs like a started one's.
    if (!Guarded([&] { bUp = step.pfnStart(); })) bUp = false;
    if (!bUp) {
      result = step.nResult;
      cleanup = step.nCleanup;
      bStarted = false;
      break;
    }
  }

  if (bStarted) {
    Guarded(steps.pfnMainLoop);
    result = 0;  // also after an exception from the loop
  }

  for (size_t i = cleanup; i < ZubEng::ZUBENG_STOP_STEPS; ++i) Guarded(steps.axStop[i].pfnStop);

  ZUBLIB_Log(LOG_INFO, "ZubEng(445.r862): ZUB daemon is shutting down (%d)\n", result);
  ZubEng::TermPerlRuntime();
  closelog();
  ZUBLIB_DumpMemory(1);
  return result;
}
