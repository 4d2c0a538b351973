// zubutil: the administrator's command-line tool. Reads the global options,
// finds the command and runs it in this process with the engine's directory
// functions and script engine.
#include <errno.h>
#include <string.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>

#include "utilcommands.h"
#include "zub/zublog.h"
#include "zub/zubtrace.h"
#include "zubeng/perlruntime.h"

namespace {

void PrintUsage(const char* program) {
  fprintf(stderr, "Usage: %s [-v] [-h] COMMAND\n", program);
  fprintf(stderr, "\t-v\tBe verbose.\n");
  fprintf(stderr, "\t-h\tPrint help for COMMAND.  If COMMAND is not specified, print this help.\n");
  fprintf(stderr, "COMMANDs are:\n");
  for (const CommandEntry* row = g_axCommands; row->pszName; ++row)
    fprintf(stderr, "  %s\n\t%s\n", row->pszName, row->pszDescription);
}

const CommandEntry* FindCommand(const char* word) {
  for (const CommandEntry* row = g_axCommands; row->pszName; ++row)
    if (strcmp(row->pszName, word) == 0) return row;
  return nullptr;
}

int32_t Run(int argc, char** argv) {
  bool help = false;
  int option;
  // "+": the first argument that is not an option is the command word.
  while ((option = getopt(argc, argv, "+vho:c:")) != -1) {
    switch (option) {
      case 'v':
        ++g_nLogLevel;
        break;
      case 'h':
        help = true;
        break;
      case 'o': {
        FILE* file = fopen(optarg, "w+");
        if (!file) {
          ZUBLIB_Log(LOG_ERR, "Main(192.r862): Could not open '%s' for logging: errno=%d", optarg, errno);
          return -1;
        }
        if (UtilOutput() != stdout) fclose(UtilOutput());
        SetUtilOutput(file);
        break;
      }
      case 'c':  // accepted and ignored
        break;
      default:
        PrintUsage(argv[0]);
        return -1;
    }
  }
  if (g_nLogLevel > 0) openlog("zubutil", LOG_PERROR, LOG_USER);

  const CommandEntry* command = optind < argc ? FindCommand(argv[optind]) : nullptr;
  if (!command) {
    PrintUsage(argv[0]);
    return -1;
  }
  if (help) {
    PrintCommandHelp(command);
    return 0;
  }
  // pexa -e runs scripts in interpreters of this process.
  ZubEng::InitPerlRuntime();
  const int32_t result = command->pfnHandler(argc - optind, argv + optind, command);
  ZubEng::TermPerlRuntime();
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  const int32_t result = Run(argc, argv);
  if (UtilOutput() != stdout) {
    fclose(UtilOutput());
    SetUtilOutput(nullptr);
  }
  return result;
}
