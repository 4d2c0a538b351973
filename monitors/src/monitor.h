// The monitor framework shared by nodeshare and nodetally: the command line,
// the pid file and running check, start in the background and stop, and the
// stop flag that the signal handlers set.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace ZubMon {

// Process-wide option state, filled by ParseOptions.
struct XMonitorOptions {
  std::string clusterName;  // -c
  std::string url;          // -u
  bool haveCluster = false;
  bool haveUrl = false;
  int looksAlive = 10;  // -l, seconds between passes
  int isAlive = 60;     // -i, parsed and not used by the loops
  std::vector<std::string> peers;  // -p NAME,URL, at most four, in order
  std::string optionalArg;         // -o
  bool foreground = false;         // -d
  bool start = false;              // -s
  bool stop = false;               // -x
};

extern XMonitorOptions g_xOptions;
// Set by the SIGTERM and SIGINT handlers, read by the loop.
extern volatile sig_atomic_t g_bStop;

// Exit statuses that the engine reads back.
enum : int {
  MONITOR_NOT_RUNNING = 3,
  MONITOR_TOO_MANY_PEERS = 7,
  MONITOR_NO_MEMORY = 12,
  MONITOR_USAGE = 22,
  MONITOR_ALREADY_RUNNING = 114,
};

// One measuring loop: 0 after a normal stop, -1 when it failed to start.
typedef int (*MonitorLoop)();

// Parses argv into g_xOptions (getopt with "dsxl:i:c:u:p:o:"); 0, or the
// status to end with (7, or -1 for an unknown option or a missing value).
int ParseOptions(int argc, char** argv);
// The usage text on standard error; `program` as given on the command line.
void PrintUsage(const char* program);

// "<root>/var/run/<name>.pid".
std::string PidFilePath(const char* name);
// Writes this process's pid (mode 0400, decimal, no line end): 0 or errno.
int WritePidFile(const char* name);
void RemovePidFile(const char* name);
// The pid of the running copy of this monitor program, or -1: the pid file
// must hold a decimal pid and nothing else, and that process must run this
// program's executable, so that a pid reused by another process is never
// taken for the monitor.
pid_t RunningMonitor(const char* name);

// The framework: parses the options, starts (-s) or stops (-x) the monitor
// `name`, running `loop` once started. Returns the exit status.
int MonitorMain(const char* name, MonitorLoop loop, int argc, char** argv);

// The measuring loop runs with SIGTERM and SIGINT blocked (threads that
// libraries start inherit that) and takes them only while it sleeps.
void BlockStopSignals();
void UnblockStopSignals();
// Sleeps `seconds` unless a stop is requested first or arrives meanwhile.
void SleepUnlessStopped(int seconds);

}  // namespace ZubMon
