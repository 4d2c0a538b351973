// Core: the engine's start-up and shutdown, signals, status-code texts and identifiers.
// The daemon's shutdown request, for the services that only need to set or
// read it: it is the status engine's atomic Shutdown byte.
#pragma once

namespace ZubEng {

void RequestShutdown();
bool IsShutdownRequested();
// Clears the request (a new start in the same process, tests).
void ClearShutdownRequest();

}  // namespace ZubEng
