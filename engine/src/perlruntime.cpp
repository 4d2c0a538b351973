/*
 * Sets up and tears down Perl's process-wide state under one mutex; the state only moves forward,
 * so a repeated init or term, or an init after term, does nothing.
 */
#include "perlruntime.h"

#include <EXTERN.h>
#include <perl.h>

#include <mutex>

namespace {
enum EPerlState { PERL_NONE, PERL_UP, PERL_DOWN };
std::mutex g_perlMutex;
EPerlState g_ePerlState = PERL_NONE;
}  // namespace

void ZubEng::InitPerlRuntime() {
  std::lock_guard<std::mutex> lock(g_perlMutex);
  if (g_ePerlState != PERL_NONE) return;
  // Perl gets no command-line arguments and no environment.
  int argc = 0;
  char** argv = nullptr;
  char** env = nullptr;
  PERL_SYS_INIT3(&argc, &argv, &env);
  g_ePerlState = PERL_UP;
}

void ZubEng::TermPerlRuntime() {
  std::lock_guard<std::mutex> lock(g_perlMutex);
  if (g_ePerlState != PERL_UP) return;
  PERL_SYS_TERM();
  g_ePerlState = PERL_DOWN;
}
