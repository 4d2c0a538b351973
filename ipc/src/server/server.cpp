// Start and stop of the server: the global objects and the two consumer
// threads.
#include <cxxabi.h>
#include <pthread.h>

#include <exception>

#include "transport_internal.h"
#include "zub/zuberror.h"
#include "zub/zubipcserver.h"
#include "zub/zubipctransport.h"
#include "zub/zublog.h"

extern "C" {
pthread_t g_ahIpcServerThread[ZUBIPC_CHANNELS] = {};
}

namespace {

struct ConsumerStart {
  ZUBIPC_CONSUMERPROC proc;
  long channel;
};
ConsumerStart g_axStart[ZUBIPC_CHANNELS];

// The consumer runs with cancellation disabled except inside its semaphore
// waits, so a stop can never catch it holding a lock of the engine.
void* ConsumerEntry(void* arg) {
  int old;
  pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &old);
  zubipc::SetCancelAtWaits(true);
  const ConsumerStart* start = static_cast<const ConsumerStart*>(arg);
  try {
    start->proc(start->channel);
  } catch (abi::__forced_unwind&) {
    throw;  // cancellation: let the unwind end the thread
  } catch (const std::exception& e) {
    ZUBLIB_Log(LOG_ERR, "Server(92.r862): IPC consumer %ld ended by exception: %s", start->channel,
               e.what());
  } catch (...) {
    ZUBLIB_Log(LOG_ERR, "Server(94.r862): IPC consumer %ld ended by exception.", start->channel);
  }
  return nullptr;
}

}  // namespace

uint32_t ZUBIPC_StartServer(ZUBIPC_CONSUMERPROC consumer, const char* adminGroup) {
  try {
    if (!consumer) return ERR_INVALID_PARAMETER;
    if (ZUBIPC_ResourceInit(adminGroup) != ERR_SUCCESS) {
      ZUBLIB_Log(LOG_CRIT, "Server(136.r862): Problem initializing ipc resources.");
      ZUBIPC_StopServer();
      return ERR_SYSTEM_RESOURCE;
    }
    for (long channel = 0; channel < ZUBIPC_CHANNELS; ++channel) {
      g_axStart[channel] = {consumer, channel};
      pthread_t thread;
      if (pthread_create(&thread, nullptr, ConsumerEntry, &g_axStart[channel]) != 0) {
        ZUBIPC_StopServer();
        return ERR_SYSTEM_RESOURCE;
      }
      g_ahIpcServerThread[channel] = thread;
    }
    return ERR_SUCCESS;
  } catch (...) {
    ZUBIPC_StopServer();
    return ERR_UNKNOWN;
  }
}

// Both threads are asked to stop before the global set goes: its removal
// ends their waits at once, where they then stop, instead of at the end of
// their current slice of five seconds.
uint32_t ZUBIPC_StopServer(void) {
  for (pthread_t thread : g_ahIpcServerThread)
    if (thread) pthread_cancel(thread);
  uint32_t e = ZUBIPC_ResourceDeinit();
  for (pthread_t& thread : g_ahIpcServerThread) {
    if (!thread) continue;
    pthread_join(thread, nullptr);
    thread = 0;
  }
  return e;
}
