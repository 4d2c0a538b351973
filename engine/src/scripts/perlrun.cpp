// Scripts: resource scripts run in an embedded Perl interpreter, and the script API they call.
// One script in a fresh interpreter, with the engine's module folder at the end of @INC.
#include "scripts/perlrun.h"

#include <EXTERN.h>
#include <perl.h>

#include <unistd.h>

#include <mutex>

#include "scripts/perlruntime.h"
#include "scripts/processguard.h"
#include "zub/zubroot.h"

const char ZubEng::kPerlModuleDir[] = "/opt/tarvex/zub/lib/perl5";

EXTERN_C void boot_DynaLoader(pTHX_ CV* cv);

namespace {

// Runs inside the parse, before the script is compiled: the dynamic loader,
// so that scripts can `use` extension modules, and the engine's module
// folder at the end of @INC, so that Tarvex_ZUB is found without shadowing
// the system's own modules.
void xs_init(pTHX) {
  newXS("DynaLoader::boot_DynaLoader", boot_DynaLoader, __FILE__);
  char dir[4096];
  if (ZUBLIB_RootPath(ZubEng::kPerlModuleDir, dir, sizeof dir))
    av_push(GvAVn(PL_incgv), newSVpv(dir, 0));
}

}  // namespace

// A script's die or exit is caught by the interpreter's own parse and run
// steps and never leaves them.
bool ZubEng::RunPerl(int argc, char** argv, int* status) {
  // The daemon sets the runtime up at start; the utility and tests here.
  if (!InitPerlRuntime()) return false;
  PerlInterpreter* my_perl;
  {
    // Allocation touches the runtime's process-wide state.
    static std::mutex allocMutex;
    std::lock_guard<std::mutex> lock(allocMutex);
    my_perl = perl_alloc();
  }
  if (!my_perl) return false;
  CProcessGuard guard;
  PERL_SET_CONTEXT(my_perl);
  perl_construct(my_perl);
  PL_perl_destruct_level = 1;  // every interpreter of the process frees all it holds
  PL_exit_flags |= PERL_EXIT_DESTRUCT_END;
  if (perl_parse(my_perl, xs_init, argc, argv, nullptr) == 0) perl_run(my_perl);
  guard.PutBackSignals();  // END blocks of the destruct may install more
  *status = perl_destruct(my_perl);
  guard.PutBackSignals();
  perl_free(my_perl);
  PERL_SET_CONTEXT(nullptr);
  // A child the script forked ends here, as a Perl program's child would,
  // and never returns into the engine's work (the rest of the batch, the
  // work item, the daemon's loops).
  if (getpid() != guard.Owner()) _exit(*status & 0xff);
  return true;
}
