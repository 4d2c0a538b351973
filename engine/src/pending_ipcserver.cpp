// Minimal IPC server: start and stop succeed; no semaphores, segments or
// consumer threads exist, so no request reaches the daemon yet. The server
// library replaces this file.
#include "pending_ipcserver.h"

extern "C" uint32_t ZUBIPC_StartServer(ZUBIPC_CONSUMERPROC, const char*) { return 0; }

extern "C" uint32_t ZUBIPC_StopServer(void) { return 0; }
