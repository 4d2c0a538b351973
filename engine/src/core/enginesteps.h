// Core: the engine's start-up and shutdown, signals, status-code texts and identifiers.
// The steps that ZUBENG_Main runs, as one table: the checked preparation
// steps, the start-up ladder with each rung's result and the clean-up entry
// it fails into, the main loop and the clean-up chain. The engine runs
// whatever the table holds; it holds the real services, and tests put
// recording stand-ins in their place to see the ladder's order and failure
// paths without starting them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ZubEng {

constexpr size_t ZUBENG_LADDER_STEPS = 14;
constexpr size_t ZUBENG_STOP_STEPS = 14;

// One rung of the start-up ladder.
struct XLadderStep {
  const char* pszName;
  bool (*pfnStart)();  // true when the service came up
  int32_t nResult;     // the engine's result when it did not
  size_t nCleanup;     // where in the clean-up chain its failure enters
};

// One entry of the clean-up chain; results are of no interest.
struct XStopStep {
  const char* pszName;
  void (*pfnStop)();
};

struct XEngineSteps {
  bool (*pfnDownGroup)();        // false fails preparation with -5
  bool (*pfnCreatePidFile)();    // false: -6
  // The only daemon from here: answers the requests left to one that ended
  // (its start may take long; they must not wait for it).
  void (*pfnRefuseLeftRequests)();
  bool (*pfnSetupSignals)();     // false: -10
  XLadderStep axLadder[ZUBENG_LADDER_STEPS];
  void (*pfnMainLoop)();         // runs until a shutdown is requested
  XStopStep axStop[ZUBENG_STOP_STEPS];
};

// The table ZUBENG_Main runs.
extern XEngineSteps g_xEngineSteps;
// The real services, to restore the table.
extern const XEngineSteps g_xDefaultEngineSteps;

}  // namespace ZubEng
