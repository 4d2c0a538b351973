// Enabling: the work that follows enabling, disabling or resetting resources for the group.
// The pause with which the enable and disable items start, so that the
// directory write that queued them and the other nodes' cache refresh come
// first.
#pragma once

#include "zubeng/work.h"

namespace ZubEnabling {
// Waits 2 seconds, going on after an interruption; false as soon as the work
// is cancelled.
bool SettleWait(const CWork& work);
}  // namespace ZubEnabling
