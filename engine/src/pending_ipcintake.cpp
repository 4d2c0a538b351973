// Minimal IPC consumer: it serves no request and returns at once. The
// request intake (reading a channel, queueing work items) replaces this file.
#include "pending_ipcintake.h"

extern "C" void ZUBENG_IpcConsumer(long) {}
