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
