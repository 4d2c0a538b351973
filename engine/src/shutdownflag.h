// The daemon's shutdown request.
//
// Set by the signal handler, by a thread that ends on an exception, and read
// by the main loop; an atomic byte without a lock. It moves into the status
// engine once that service exists.
#pragma once

namespace ZubEng {

void RequestShutdown();
bool IsShutdownRequested();
// Clears the request (a new start in the same process, tests).
void ClearShutdownRequest();

}  // namespace ZubEng
