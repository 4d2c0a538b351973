// Scripts: resource scripts run in an embedded Perl interpreter, and the script API they call.
// The process state saved before the first of the running scripts and put back after the last.
#include "scripts/processguard.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

#include "zub/zubspawn.h"

namespace {

// The state saved by the first of the runs under way; written only while no
// run is under way, under the mutex.
std::mutex g_guardMutex;
int g_nRuns = 0;
struct sigaction g_axSaved[NSIG];
bool g_abSaved[NSIG];
int g_nCwd = -1;  // the working directory, open, or -1
mode_t g_nUmask = 0;

// This thread runs a script: what it forks is the script's child.
thread_local bool t_bInScript = false;

// A script's alarm must not end the daemon. A handler that does nothing
// keeps the process alive, and unlike an ignored signal it does not pass
// to the programs a script starts: exec turns it back to the default.
void AlarmCaught(int) {}

void CatchAlarm() {
  struct sigaction caught {};
  caught.sa_handler = AlarmCaught;
  caught.sa_flags = SA_RESTART;
  sigemptyset(&caught.sa_mask);
  sigaction(SIGALRM, &caught, nullptr);
}

// A script's system(), backticks, pipe open or fork: the child gets no
// signal that another thread ignores for the moment (a script's system()
// ignores SIGINT and SIGQUIT while it waits) and no blocked signal.
void ScriptChildStartsClean() {
  if (t_bInScript) zub::CleanSignalsForExec();
}

void SaveSignals() {
  for (int s = 1; s < NSIG; ++s)
    g_abSaved[s] = s != SIGKILL && s != SIGSTOP && sigaction(s, nullptr, &g_axSaved[s]) == 0;
}

// Every signal as the daemon had it, SIGALRM still caught while runs go on.
void RestoreSignals(bool alarmToo) {
  for (int s = 1; s < NSIG; ++s)
    if (g_abSaved[s] && s != SIGALRM) sigaction(s, &g_axSaved[s], nullptr);
  if (!alarmToo)
    CatchAlarm();
  else if (g_abSaved[SIGALRM])
    sigaction(SIGALRM, &g_axSaved[SIGALRM], nullptr);
}

void SaveProcess() {
  SaveSignals();
  g_nCwd = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);  // needs no read right on it
  g_nUmask = umask(0);
  umask(g_nUmask);
  CatchAlarm();
}

void RestoreProcess() {
  alarm(0);
  RestoreSignals(true);
  if (g_nCwd >= 0) {
    (void)!fchdir(g_nCwd);
    close(g_nCwd);
    g_nCwd = -1;
  }
  umask(g_nUmask);
}

}  // namespace

ZubEng::CProcessGuard::CProcessGuard() : m_nPid(getpid()) {
  static std::once_flag atFork;
  std::call_once(atFork, [] { pthread_atfork(nullptr, nullptr, ScriptChildStartsClean); });
  // The script and what it starts begin with nothing blocked.
  sigset_t none;
  sigemptyset(&none);
  pthread_sigmask(SIG_SETMASK, &none, &m_xMask);
  t_bInScript = true;
  std::lock_guard<std::mutex> lock(g_guardMutex);
  if (g_nRuns++ == 0) SaveProcess();
}

void ZubEng::CProcessGuard::PutBackSignals() {
  // A child the script forked has one thread, and the saved state does not
  // change while this run lasts; the lock may have been held by another
  // thread at the fork and would never be given back there.
  if (getpid() != m_nPid) {
    RestoreSignals(false);
    return;
  }
  std::lock_guard<std::mutex> lock(g_guardMutex);
  RestoreSignals(false);
}

ZubEng::CProcessGuard::~CProcessGuard() {
  {
    std::lock_guard<std::mutex> lock(g_guardMutex);
    if (--g_nRuns == 0)
      RestoreProcess();
    else
      RestoreSignals(false);
  }
  t_bInScript = false;
  pthread_sigmask(SIG_SETMASK, &m_xMask, nullptr);
}
