// Programs start with default signal actions and an empty signal mask.
#include <signal.h>

#include "zub/zubspawn.h"

// Both flags must be set or the default set and mask stored before them are not applied.
zub::CCleanSpawnAttr::CCleanSpawnAttr() {
  posix_spawnattr_init(&m_xAttr);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&m_xAttr, &all);
  posix_spawnattr_setsigmask(&m_xAttr, &none);
  posix_spawnattr_setflags(&m_xAttr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
}

zub::CCleanSpawnAttr::~CCleanSpawnAttr() { posix_spawnattr_destroy(&m_xAttr); }

void zub::CleanSignalsForExec() {
  for (int s = 1; s < NSIG; ++s) {
    struct sigaction now;
    // SIGKILL and SIGSTOP cannot be changed, and a signal whose action cannot be read is left
    // alone.
    if (s == SIGKILL || s == SIGSTOP || sigaction(s, nullptr, &now) != 0) continue;
    // Only ignored signals need resetting; caught ones become default at exec.
    if ((now.sa_flags & SA_SIGINFO) || now.sa_handler != SIG_IGN) continue;
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(s, &dfl, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  // The mask also survives exec, so it is emptied last.
  sigprocmask(SIG_SETMASK, &none, nullptr);
}
