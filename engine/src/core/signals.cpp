// Core: the engine's start-up and shutdown, signals, status-code texts and identifiers.
// Signal and terminate handlers of the daemon.
#include <signal.h>

#include <cstdlib>
#include <cstring>

#include "zubeng/status.h"
#include "zub/zuberror.h"
#include "zub/zublog.h"
#include "zub/zubtrace.h"
#include "zubeng/engine.h"

uint32_t ZUBENG_SetupSignalHandling() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = ZUBENG_SignalHandler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no restart: a signal cuts the timer loop's sleep short
  const int signals[] = {SIGHUP, SIGTERM, SIGINT};
  for (int signal : signals) {
    if (sigaction(signal, &action, nullptr) != 0)
      return ZUBLIB_TranslateStdError(-1, "ZubEng(482.r862):");
  }
  return ERR_SUCCESS;
}

// Runs in whatever thread receives the signal: one lock-free atomic store.
void ZUBENG_SignalHandler(int signal) {
  if (signal == SIGINT || signal == SIGTERM) g_cxStatus.Shutdown.store(1);
}

// Every thread entry of the engine catches what its work throws, logs it and
// asks for a shutdown, so this handler is reached only when the runtime
// itself gives up (an exception out of a noexcept function or a destructor
// during unwinding, or out of a thread the engine did not start). Ending just
// the calling thread is no way out: pthread_exit unwinds through the
// runtime's terminate frame, which ends in a crash. The process ends here,
// as with the default handler, after the flag and the line.
extern "C" void ZUBENG_TerminateHandler(void) {
  g_cxStatus.Shutdown.store(1);
  if (g_nLogLevel.load() > 0)
    ZUBLIB_Log(LOG_DEBUG,
               "ZubEng(632.r862): The ZUB Terminate handler was called.  ZUBD is shutting down.");
  std::abort();
}
