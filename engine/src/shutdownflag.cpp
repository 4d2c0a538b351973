/*
 * One atomic byte holds the shutdown request: set stores 1, clear stores 0, and the check reads it
 * without a lock.
 */
#include "shutdownflag.h"

#include <atomic>
#include <cstdint>

namespace {
std::atomic<uint8_t> g_bShutdownRequested{0};
}

void ZubEng::RequestShutdown() { g_bShutdownRequested.store(1); }
bool ZubEng::IsShutdownRequested() { return g_bShutdownRequested.load() != 0; }
void ZubEng::ClearShutdownRequest() { g_bShutdownRequested.store(0); }
