// Scripts: resource scripts run in an embedded Perl interpreter, and the script API they call.
// One script in a fresh embedded interpreter on the calling thread.
#pragma once

namespace ZubEng {
// The directory below the installation root where the engine's scripts find
// the Tarvex_ZUB module.
extern const char kPerlModuleDir[];
// Runs argv (argv[0] the program name) in a new interpreter and destroys it:
// true with the script's exit status (0 for a clean end; not 0 when it did
// not compile, died or exited so), false when no interpreter could be made.
bool RunPerl(int argc, char** argv, int* status);
}  // namespace ZubEng
