// The status engine, reduced to what start-up, the main loop and shutdown
// need until the real one (cache, refreshes, peer queries) is built: the
// shutdown flag, Init, Deinit and the one-second timer loop.
#pragma once

#include <atomic>
#include <cstdint>

#include "zubeng/polymorph.h"

class CZubStatus : public CPolymorph {
 public:
  const char* Name() const override { return "CZubStatus"; }
  void Dump(void* context) const override;

  // Succeeds; nothing is cached yet.
  uint32_t Init();
  // Succeeds; nothing to drop.
  uint32_t Deinit();
  // The daemon's main loop: one tick a second until Shutdown is set.
  void Timer();

  // Set by the signal handler, by a thread that ends on an exception and by
  // the terminate handler; read by the timer loop and by waits in start-up.
  // An atomic byte, written without a lock.
  std::atomic<uint8_t> Shutdown{0};
  std::atomic<uint8_t> m_bInitialized{0};
};

// The engine's status engine.
extern CZubStatus g_cxStatus;
