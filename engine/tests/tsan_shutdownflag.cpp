// The shutdown request on its own, for the work queue's ThreadSanitizer
// build, which leaves the status engine (where the flag lives) out.
#include <atomic>

#include "core/shutdownflag.h"

static std::atomic<bool> s_bShutdown{false};

void ZubEng::RequestShutdown() { s_bShutdown.store(true); }
bool ZubEng::IsShutdownRequested() { return s_bShutdown.load(); }
void ZubEng::ClearShutdownRequest() { s_bShutdown.store(false); }
