// The monitors' command line and usage text.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>

#include "monitor.h"

namespace ZubMon {

// Starts with the defaults of XMonitorOptions; MonitorMain resets it after each run.
XMonitorOptions g_xOptions;

// A later occurrence of an option replaces an earlier one. When both -s and -x are given,
// MonitorMain starts.
int ParseOptions(int argc, char** argv) {
  try {
    int c;
    while ((c = getopt(argc, argv, "dsxl:i:c:u:p:o:")) != -1) {
      switch (c) {
        case 'd': g_xOptions.foreground = true; break;
        case 's': g_xOptions.start = true; break;
        case 'x': g_xOptions.stop = true; break;
        // atoi gives 0 for text that is not a number; the loop raises intervals below 1 to 1.
        case 'l': g_xOptions.looksAlive = std::atoi(optarg); break;
        case 'i': g_xOptions.isAlive = std::atoi(optarg); break;
        case 'c':
          g_xOptions.clusterName = optarg;
          g_xOptions.haveCluster = true;
          break;
        case 'u':
          g_xOptions.url = optarg;
          g_xOptions.haveUrl = true;
          break;
        case 'p':
          // A fifth -p ends parsing at once with 7; the first four stay in their given order.
          if (g_xOptions.peers.size() == 4) return MONITOR_TOO_MANY_PEERS;
          g_xOptions.peers.push_back(optarg);
          break;
        case 'o': g_xOptions.optionalArg = optarg; break;
        default: return -1;  // getopt has named the letter or the missing value
      }
    }
  } catch (const std::bad_alloc&) {
    // Copying an argument into a string can fail to allocate; that becomes status 12.
    return MONITOR_NO_MEMORY;
  }
  return 0;
}

// Written to standard error, so a background monitor, whose standard descriptors lead to
// /dev/null, prints nothing.
void PrintUsage(const char* program) {
  std::fprintf(stderr,
               "usage: %s [-d] -s -c<cluster-name> -u<cimom-url> [-l<looks-alive>] [-i<is-alive>] "
               "[-p<peer-cluster-name,cimom-url>...] [-o<optional-arg>]\n",
               program);
  std::fprintf(stderr, "usage: %s -x\n\n", program);
  std::fputs("\t-d Debug mode. Keep monitor in foreground. (no fork, use in conjunction with -s)\n"
             "\t-s Start monitor.\n"
             "\t-c Name of cluster to which the monitor will report.\n"
             "\t-u URL of CIMOM to which the monitor will report.\n"
             "\t-l (Optional) Short polling interval for monitoring. (defaults to 10 seconds).\n"
             "\t-i (Optional) Long polling interval for monitoring. (defaults to 60 seconds).\n"
             "\t-p (Optional) List of peer cluster information.\n"
             "\t-o (Optional) Optional monitor specific argument.\n\n"
             "\t-x Stop monitor.\n",
             stderr);
}

}  // namespace ZubMon
