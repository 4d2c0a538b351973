// Minimal scan handler: Init and Deinit succeed without a thread. The real
// scan thread (serialised device rescans) replaces this file.
#include "pending_scan.h"

CScanHandler g_cxScanHandler;

uint32_t CScanHandler::Init() { return 0; }

uint32_t CScanHandler::Deinit() { return 0; }
