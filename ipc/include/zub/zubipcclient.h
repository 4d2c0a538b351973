/* Client half of the local IPC (libzubipc_client): sends one request to the
 * daemon and waits for its answer. The library does not link the base
 * library; the host process must have libzublib loaded.
 *
 * Callers: the CIM provider (messages 0-5, 7 and 8 on channel 0) and the
 * control-file shim (message 6 on channel 1). Everything written into the
 * response record is allocated for the caller: shared records are released
 * with the base library's release functions, the reply text of message 6
 * with free(). */
#ifndef ZUB_ZUBIPCCLIENT_H
#define ZUB_ZUBIPCCLIENT_H

#include "zub/zubipcmsg.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The default response time-out when the setting "ipcResponseTimeout" cannot
 * be read. */
#define ZUBIPC_DEFAULT_RESPONSE_TIMEOUT 15L

/* Sends message `id` with the request record on `channel` (0 or 1) and waits
 * up to `timeout` seconds for the answer (0: without limit; -1: the setting
 * "ipcResponseTimeout"). Without a response record the result is the daemon's
 * status. With one, a successful answer with data is copied into it; an
 * answer without data leaves it untouched.
 *   0          success
 *   1006       a record given with length 0, a record the message refuses,
 *              a channel other than 0 or 1
 *   1007       an unknown message id, no memory
 *   1013       no daemon runs (at once)
 *   1021       no free per-request key
 *   1029       no answer within the time-out
 *   other      the daemon's status, or the failing step's code */
uint32_t ZUBIPC_SendEx(EZUBIPCMSG id, void* request, unsigned long requestLength, void* response,
                       unsigned long responseLength, int channel, long timeout);

/* ZUBIPC_SendEx(id, record, length, record, length, 0, -1): the record is both
 * request and response; on success its earlier lists are released and it
 * holds the daemon's answer. */
uint32_t ZUBIPC_Send(EZUBIPCMSG id, void* record, unsigned long length);

#ifdef __cplusplus
}

class CIpcBase;
/* One request with a message object of the caller's (not released here). */
uint32_t ZUBIPC_SendIPC(EZUBIPCMSG id, void* request, unsigned long requestLength, void* response,
                        unsigned long responseLength, CIpcBase* message, int channel, long timeout);
#endif

#endif
