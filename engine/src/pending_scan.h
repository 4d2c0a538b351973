// The device-scan handler's start and stop, until the scan thread is built.
#pragma once

#include <cstdint>

class CScanHandler {
 public:
  // Succeeds; no scan thread is started yet.
  uint32_t Init();
  uint32_t Deinit();
};

extern CScanHandler g_cxScanHandler;
