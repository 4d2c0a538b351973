// Minimal resource watch: Init succeeds, Deinit does nothing. The real watch
// (resource events, waiting work items) replaces this file.
#include "pending_resourcewatch.h"

CResourceWatch g_cxResourceWatch;

bool CResourceWatch::Init() { return true; }

void CResourceWatch::Deinit() {}
