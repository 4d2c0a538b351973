// Minimal status engine: the timer loop ticks once a second and ends when
// the shutdown flag is set; Init and Deinit succeed. The cache and its
// refreshes come with the real status engine, which replaces this file.
#include "pending_status.h"

#include <time.h>

#include "zub/zublog.h"

CZubStatus g_cxStatus;

void CZubStatus::Dump(void*) const {
  ZUBLIB_Log(LOG_INFO, "Status(4132.r862): Shutdown: %d, ", Shutdown.load());
}

uint32_t CZubStatus::Init() {
  m_bInitialized.store(1);
  return 0;
}

uint32_t CZubStatus::Deinit() {
  m_bInitialized.store(0);
  return 0;
}

void CZubStatus::Timer() {
  for (;;) {
    // A signal cuts the sleep short, so a shutdown request is seen at once.
    struct timespec second = {1, 0};
    nanosleep(&second, nullptr);
    if (Shutdown.load()) {
      ZUBLIB_Log(LOG_INFO, "Status(244.r862): CZubStatus::Timer: Shutting down");
      return;
    }
  }
}
