// Enabling: the work that follows enabling, disabling or resetting resources for the group.
// The settle pause: two seconds, cut short when the work is cancelled.
#include "enablingwait.h"

#include "core/enginesleep.h"

bool ZubEnabling::SettleWait(const CWork& work) {
  unsigned waited = 0;
  while (waited < 2) {
    waited += ZubEng::SleepSeconds(1);
    if (work.IsWorkCancelled()) return false;
  }
  return true;
}
