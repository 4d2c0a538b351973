// The embedded Perl runtime's process-wide set-up and tear-down. The script
// engine creates its interpreters in between; every program that runs
// scripts (the daemon through the engine's start-up, the utility itself)
// brackets them with these two.
#pragma once

namespace ZubEng {
// Initialises the runtime; only the first call of the process does anything.
// False when the runtime cannot run scripts (no interpreter could be made).
bool InitPerlRuntime();
// Tears the runtime down once, after it was initialised; it is not set up
// again in the same process.
void TermPerlRuntime();
}  // namespace ZubEng
