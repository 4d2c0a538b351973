// Core: the engine's start-up and shutdown, signals, status-code texts and identifiers.
// Setting, reading and clearing the shutdown request.
#include "core/shutdownflag.h"

#include "zubeng/status.h"

void ZubEng::RequestShutdown() { g_cxStatus.Shutdown.store(1); }
bool ZubEng::IsShutdownRequested() { return g_cxStatus.Shutdown.load() != 0; }
void ZubEng::ClearShutdownRequest() { g_cxStatus.Shutdown.store(0); }
