// The IPC server's start and stop, as start-up and shutdown call them, until
// the server library is linked.
#pragma once

#include <cstdint>

extern "C" {
// The body of a consumer thread, called with its channel (0 or 1).
typedef void (*ZUBIPC_CONSUMERPROC)(long channel);

// Succeeds without creating IPC objects or threads.
uint32_t ZUBIPC_StartServer(ZUBIPC_CONSUMERPROC consumer, const char* adminGroup);
uint32_t ZUBIPC_StopServer(void);
}
