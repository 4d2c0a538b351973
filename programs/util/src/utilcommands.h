// The utility's command table and what its commands share: the listing
// output and each command's help.
#pragma once

#include <stdint.h>
#include <stdio.h>

struct CommandEntry;

// argc counts the arguments from the command word on; argv[0] is the word.
typedef int32_t (*CommandHandler)(int argc, char** argv, const CommandEntry* entry);

struct CommandEntry {
  const char* pszName;
  CommandHandler pfnHandler;
  const char* pszDescription;
  const char* pszUsage;
};

// Ended by a row whose name is null.
extern const CommandEntry g_axCommands[];

// Where listing lines go: the -o file while it is open, else standard
// output. Help, usage and error lines always go to standard error.
FILE* UtilOutput();
void SetUtilOutput(FILE* file);

// "Command:\n<name>\n\t<description>\n\n<usage>\n" on standard error.
void PrintCommandHelp(const CommandEntry* entry);

// Makes the next getopt call start over at argv[1] of a new vector.
void RestartOptions();

int32_t ResetResourcesHandler(int argc, char** argv, const CommandEntry* entry);
int32_t PEXAHandler(int argc, char** argv, const CommandEntry* entry);
int32_t DriverHandler(int argc, char** argv, const CommandEntry* entry);
