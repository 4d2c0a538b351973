// Scripts: resource scripts run in an embedded Perl interpreter, and the script API they call.
// The process state saved before the first of the running scripts and put back after the last.
#include "scripts/processguard.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

namespace {

// The state saved by the first of the runs under way; written only while no
// run is under way, under the mutex.
std::mutex g_guardMutex;
int g_nRuns = 0;
struct sigaction g_axSaved[NSIG];
bool g_abSaved[NSIG];
int g_nCwd = -1;  // the working directory, open, or -1
mode_t g_nUmask = 0;

void SaveSignals() {
  for (int s = 1; s < NSIG; ++s)
    g_abSaved[s] = s != SIGKILL && s != SIGSTOP && sigaction(s, nullptr, &g_axSaved[s]) == 0;
}

void RestoreSignals(bool alarmToo) {
  for (int s = 1; s < NSIG; ++s)
    if (g_abSaved[s] && (s != SIGALRM || alarmToo)) sigaction(s, &g_axSaved[s], nullptr);
}

void SaveProcess() {
  SaveSignals();
  g_nCwd = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);  // needs no read right on it
  g_nUmask = umask(0);
  umask(g_nUmask);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGALRM, &ignore, nullptr);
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
  pthread_sigmask(SIG_SETMASK, nullptr, &m_xMask);
  std::lock_guard<std::mutex> lock(g_guardMutex);
  if (g_nRuns++ == 0) SaveProcess();
}

ZubEng::CProcessGuard::~CProcessGuard() {
  {
    std::lock_guard<std::mutex> lock(g_guardMutex);
    if (--g_nRuns == 0)
      RestoreProcess();
    else
      RestoreSignals(false);
  }
  pthread_sigmask(SIG_SETMASK, &m_xMask, nullptr);
}
