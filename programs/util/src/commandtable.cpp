// The command rows, their help texts and the shared output.
#include <unistd.h>

#include "utilcommands.h"

namespace {

const char kResetUsage[] =
    "Usage: resetresources -c <cluster-dn>\n"
    "<cluster-dn>: Full LDAP format distinguished name of the cluster.\n"
    "Example: resetresources -c cn=cluster,ou=kestin,o=tarvex\n";

const char kPexaUsage[] =
    "Usage: pexa {-p | -e} -c <cluster-dn> -r <resource-name> {-l | -u} [-i <script-id>]\n"
    "Options:\n"
    "-p: print PEXA Scripts\n"
    "-e: execute PEXA Scripts\n"
    "-c: full LDAP DN of cluster\n"
    "-r: resource name\n"
    "-l: print or execute load scripts\n"
    "-u: print or execute unload scripts\n"
    "-i: optionally only print or execute the script with the specified id.\n"
    "    The id corresponds to the execution order of the script starting at index 0.\n"
    "\n"
    "Options -p and -e cannot both be specified at the same time.\n"
    "Options -l and -u cannot both be specified at the same time.\n"
    "\n"
    "Examples:\n"
    "pexa -p -c cn=cluster,ou=kestin,o=tarvex -r USERS_VOL -l\n"
    "\tPrints all PEXA load scripts for the USERS_VOL resource.\n"
    "pexa -e -c cn=cluster,ou=kestin,o=tarvex -r USERS_VOL -u -i 0\n"
    "\tExecutes only the first (id 0) PEXA unload script for the USERS_VOL resource.\n";

const char kDriverUsage[] =
    "Usage: driver {-l | -c} -d <driver-dn>\n"
    "Options:\n"
    "-l: print the log entries of the specified driver\n"
    "-c: clear the log entries of the specified driver\n"
    "<driver-dn>: Full LDAP format distinguished name of the URV driver.\n";

// Sink for the utility's command output. Null means stdout, as UtilOutput shows, and this code
// never closes whatever file it holds.
FILE* g_pOutput = nullptr;

}  // namespace

// Each row holds a name, handler, one-line description and usage text. The all-null row ends the
// table, so a walker stops at the first null name. The pexa description carries its own trailing
// newline, so its help shows an extra blank line.
const CommandEntry g_axCommands[] = {
    {"resetresources", ResetResourcesHandler, "Reset all ZUB enabled resource to the secondary state.",
     kResetUsage},
    {"pexa", PEXAHandler, "Print or execute a resource's ZUB PEXA load or unload scripts.\n", kPexaUsage},
    {"driver", DriverHandler, "Get information about a specific URV driver.", kDriverUsage},
    {nullptr, nullptr, nullptr, nullptr},
};

// Falls back to stdout while no file is set, or after SetUtilOutput(nullptr).
FILE* UtilOutput() { return g_pOutput ? g_pOutput : stdout; }

void SetUtilOutput(FILE* file) { g_pOutput = file; }

// Help goes to stderr whatever UtilOutput returns, so redirected command output stays free of it.
// The entry must be a real row, not the null terminator, because its fields are printed directly.
void PrintCommandHelp(const CommandEntry* entry) {
  fprintf(stderr, "Command:\n%s\n\t%s\n", entry->pszName, entry->pszDescription);
  fprintf(stderr, "\n%s\n", entry->pszUsage);
}

// Call this before parsing a second argument vector, so getopt starts again from its first element
// rather than where the last parse stopped.
void RestartOptions() {
  // 0 (not 1) makes glibc's getopt forget the previous vector entirely.
  optind = 0;
}
