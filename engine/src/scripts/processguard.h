// Scripts: resource scripts run in an embedded Perl interpreter, and the script API they call.
// What a script run could change in the process around it: signal handling,
// working directory, file-creation mask, a pending alarm. Scripts run in the
// daemon's own process, so each run is bracketed by one of these.
#pragma once

#include <signal.h>
#include <sys/types.h>

namespace ZubEng {

// One per run, on the running thread. Runs on several threads share one
// saved state: the first run to start saves the process's state, every run
// puts the signal handling back when it ends, and the last one to end also
// the directory, the mask and the alarm. While any run is under way SIGALRM
// is caught by a handler that does nothing, so that a script's alarm cannot
// end the process. The running thread blocks no signal, and what a script
// starts begins with default signal actions and no blocked signal.
class CProcessGuard {
 public:
  CProcessGuard();
  ~CProcessGuard();
  CProcessGuard(const CProcessGuard&) = delete;
  CProcessGuard& operator=(const CProcessGuard&) = delete;

  // The process that started the run; a script that forks returns into
  // the engine in a process of another id.
  pid_t Owner() const { return m_nPid; }

  // Takes back every handler a script installed (through POSIX::sigaction):
  // called before the script's interpreter is freed, as the handlers call
  // into it.
  void PutBackSignals();

 private:
  pid_t m_nPid;
  sigset_t m_xMask;  // this thread's signal mask before the run
};

}  // namespace ZubEng
