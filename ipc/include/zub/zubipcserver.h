/* Server half of the local IPC (libzubipc_server), inside the daemon. It
 * creates the global semaphore set and request segment, runs one consumer
 * thread per channel and serves requests by calling the message's handler,
 * found by name in the loaded libzubeng.so or libzubvfs.so. The library does
 * not link the base library; the daemon has libzublib loaded.
 *
 * How the engine drives it:
 *   start     ZUBIPC_StartServer(ZUBENG_IpcConsumer, adminGroupName)
 *   consumer  loop: ZUBIPC_ReadRequestMsg(&msg, channel); a version other than
 *             10: ZUBIPC_RejectRequest(&msg, 1017); else queue a work item
 *   work item ZUBIPC_ExecuteIPC(&msg); an item that is never run (refused by
 *             the queue): ZUBIPC_RejectRequest(&msg, code)
 *   stop      ZUBIPC_StopServer()
 * The consumer threads can be cancelled only while they wait for a request,
 * never while they hold a lock of the engine. */
#ifndef ZUB_ZUBIPCSERVER_H
#define ZUB_ZUBIPCSERVER_H

#include <pthread.h>
#include <stdint.h>

#include "zub/zubipcmsg.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The body of a consumer thread, called with its channel (0 or 1). */
typedef void (*ZUBIPC_CONSUMERPROC)(long channel);

/* The two consumer threads; 0 while a thread is not running. */
extern pthread_t g_ahIpcServerThread[ZUBIPC_CHANNELS];

/* Creates the global objects, removes the per-request objects that clients
 * killed in the middle of a request left behind (a pair under one key, made
 * and last used by processes that have all ended; nothing else), and starts
 * both consumer threads: 0, or 1021 (1000 for an unexpected failure) after
 * everything started was stopped. */
uint32_t ZUBIPC_StartServer(ZUBIPC_CONSUMERPROC consumer, const char* adminGroup);
/* Answers the requests that clients posted into the global objects of a
 * daemon that ended without removing them (killed) with `status`, each
 * logged, and removes those objects: from then on a client finds no daemon
 * and is refused at once (1013) until a server starts. Nothing when this
 * process serves its own objects. 0, or 1000 when a waiting client could not
 * be answered. ZUBIPC_StartServer calls it with 1013; a daemon should as soon
 * as it is the only one, since its start may take long. */
uint32_t ZUBIPC_RefuseLeftRequests(uint32_t status);
/* Cancels and joins the consumer threads, removes the global objects; 0. */
uint32_t ZUBIPC_StopServer(void);

#ifdef __cplusplus
}

class CIpcBase;

/* Serves one request taken from a channel: reads its data, calls the handler
 * and answers into the per-request segment. A request that cannot be served
 * (unknown id or version, malformed data, missing handler) is answered at once
 * with that status, as is a handler's error.
 * 0: the client was answered. Otherwise nothing could be answered; the
 * client's semaphore set was removed where it was the client's, so it wakes.
 * Objects named by the request that the client side did not create (creator,
 * mode, size) are never touched. When the client process has ended by the
 * time its request is done (killed while it waited), its set and the segment
 * under its key are removed, as nobody else would. */
uint32_t ZUBIPC_ExecuteIPC(const XZUBIPCREQUESTMSG* message);

/* Answers a request with `status` without serving it, under the same checks;
 * 0 when the client was answered. Safe to call for a request whose client
 * has gone. */
uint32_t ZUBIPC_RejectRequest(const XZUBIPCREQUESTMSG* message, uint32_t status);

/* Pipe variant: request data from `requestFd` (10-second time-out), response
 * header and data to `responseFd`. Returns the handler's status or the
 * failing step's code; the caller writes the error header. */
uint32_t ZUBIPC_ExecuteIPC(int requestFd, int responseFd, const XZUBIPCREQUESTMSG* message,
                           CIpcBase* object);

/* Server loop over the two named pipes "/var/opt/tarvex/zub/run/.zubeng.req"
 * and ".zubeng.rsp" (under the installation root); one request at a time.
 * Never returns; ends by cancellation. Nothing in the system starts it. */
void* ZUBIPC_IpcServerProc(void* unused);
#endif

#endif
