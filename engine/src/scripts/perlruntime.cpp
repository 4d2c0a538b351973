// Scripts: resource scripts run in an embedded Perl interpreter, and the script API they call.
// The process's Perl runtime, set up once, with a keeper interpreter that never runs a script.
#include "scripts/perlruntime.h"

#include <EXTERN.h>
#include <perl.h>

#include <mutex>

namespace {
enum EPerlState { PERL_NONE, PERL_UP, PERL_DOWN };
std::mutex g_perlMutex;
EPerlState g_ePerlState = PERL_NONE;
// The first interpreter of the process is Perl's main one, and only the main
// one hands a script's %SIG and %ENV assignments to the process (signal
// handlers, environment). The runtime keeps one of its own in that place
// that never runs a script, so no script reaches the daemon's handlers or
// environment that way, whichever run comes first.
PerlInterpreter* g_pKeeper = nullptr;
}  // namespace

bool ZubEng::InitPerlRuntime() {
  std::lock_guard<std::mutex> lock(g_perlMutex);
  if (g_ePerlState != PERL_NONE) return g_pKeeper != nullptr;
  int argc = 0;
  char** argv = nullptr;
  char** env = nullptr;
  PERL_SYS_INIT3(&argc, &argv, &env);
  g_ePerlState = PERL_UP;
  g_pKeeper = perl_alloc();
  if (g_pKeeper) {
    PERL_SET_CONTEXT(g_pKeeper);
    perl_construct(g_pKeeper);
    PERL_SET_CONTEXT(nullptr);
  }
  return g_pKeeper != nullptr;
}

void ZubEng::TermPerlRuntime() {
  std::lock_guard<std::mutex> lock(g_perlMutex);
  if (g_ePerlState != PERL_UP) return;
  if (PerlInterpreter* my_perl = g_pKeeper) {
    PERL_SET_CONTEXT(my_perl);
    PL_perl_destruct_level = 1;
    perl_destruct(my_perl);
    perl_free(my_perl);
    PERL_SET_CONTEXT(nullptr);
    g_pKeeper = nullptr;
  }
  PERL_SYS_TERM();
  g_ePerlState = PERL_DOWN;
}
