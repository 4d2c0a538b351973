// Start and stop of the server: the global objects and the two consumer
// threads.
#include <cxxabi.h>
#include <pthread.h>

#include <cstdint>
#include <exception>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "clientobjects.h"
#include "takenrequests.h"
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
// How often the objects of ended clients are looked for.
const int kSweepSeconds = 2;

#if defined(__SANITIZE_ADDRESS__)
// The frames that a cancellation unwound never ran their epilogues, so their
// redzones are still poisoned below this frame, where the sanitizer's own
// code runs at the thread's end. They are gone: clear them.
ZUBIPC_CANCEL_FRAME void ForgetUnwoundFrames() {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
  void* low = nullptr;
  size_t size = 0;
  pthread_attr_getstack(&attr, &low, &size);
  pthread_attr_destroy(&attr);
  // Somewhat below this frame: what lies deeper belonged to unwound frames.
  const uintptr_t below = reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) - 512;
  const uintptr_t start = reinterpret_cast<uintptr_t>(low);
  if (low && below > start)
    __asan_unpoison_memory_region(low, static_cast<size_t>(below - start));
}
#else
void ForgetUnwoundFrames() {}
#endif

// The consumer runs with cancellation disabled except inside its semaphore
// waits, so a stop can never catch it holding a lock of the engine.
ZUBIPC_CANCEL_FRAME void* ConsumerEntry(void* arg) {
  int old;
  pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &old);
  zubipc::SetCancelAtWaits(true);
  const ConsumerStart* start = static_cast<const ConsumerStart*>(arg);
  try {
    start->proc(start->channel);
  } catch (const std::exception& e) {
    ZUBLIB_Log(LOG_ERR, "Server(92.r862): IPC consumer %ld ended by exception: %s", start->channel,
               e.what());
  } catch (...) {
    // The unwind of a cancellation is no C++ exception (it has no type):
    // it must go on, or the thread could not end.
    if (!abi::__cxa_current_exception_type()) {
      ForgetUnwoundFrames();
      throw;
    }
    ZUBLIB_Log(LOG_ERR, "Server(94.r862): IPC consumer %ld ended by exception.", start->channel);
  }
  return nullptr;
}

}  // namespace

uint32_t ZUBIPC_StartServer(ZUBIPC_CONSUMERPROC consumer, const char* adminGroup) {
  try {
    if (!consumer) return ERR_INVALID_PARAMETER;
    // Requests waiting in what an earlier daemon left are answered, not dropped.
    ZUBIPC_RefuseLeftRequests(ERR_LOCK);
    if (ZUBIPC_ResourceInit(adminGroup) != ERR_SUCCESS) {
      ZUBLIB_Log(LOG_CRIT, "Server(136.r862): Problem initializing ipc resources.");
      ZUBIPC_StopServer();
      return ERR_SYSTEM_RESOURCE;
    }
    // Clients killed in the middle of a request while no daemon (or an
    // earlier one) served them left their objects behind.
    zubipc::RemoveEndedClientsObjects();
    // And those that clients killed at any moment leave while it runs.
    if (!zubipc::StartSweeper(kSweepSeconds)) {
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
  zubipc::StopSweeper();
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
