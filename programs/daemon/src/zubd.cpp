// zubd: refuses to start a second daemon, reads its options into the logging
// switches, detaches unless told to stay in the foreground, and hands the
// process to the engine.
#include <errno.h>
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>

#include "zub/zublog.h"
#include "zub/zubproc.h"
#include "zub/zubtrace.h"
#include "zubeng/engine.h"

namespace {

// The child's standard streams become "/dev/null": 0 for reading, 1 and 2
// for writing, each taking the lowest free descriptor.
void DetachStandardStreams() {
  close(STDIN_FILENO);
  close(STDOUT_FILENO);
  close(STDERR_FILENO);
  (void)open("/dev/null", O_RDONLY);
  (void)open("/dev/null", O_WRONLY);
  (void)open("/dev/null", O_WRONLY);
}

}  // namespace

int main(int argc, char** argv) {
  g_bTrace = 0;
  g_nLogLevel = 0;

  const int running = ZUBLIB_CheckRunning();
  if (running != -1) {
    std::fprintf(stderr, "Daemon is already running : process id=%d\n", running);
    return 114;
  }

  bool bForeground = false;
  int option;
  while ((option = getopt(argc, argv, "tdv")) != -1) {
    switch (option) {
      case 'd':
        bForeground = true;
        break;
      case 't':
        g_bTrace = 1;
        break;
      case 'v':
        ++g_nLogLevel;
        break;
      default:  // getopt has complained on stderr; start anyway
        break;
    }
  }

  int result;
  if (bForeground) {
    (void)setsid();
    result = ZUBENG_Main();
  } else {
    const pid_t child = fork();
    if (child < 0) {
      result = errno;
      ZUBLIB_Log(LOG_CRIT, "Zubd(152.r862): Error (%d) starting the ZUB daemon\n", result);
    } else if (child > 0) {
      ZUBLIB_Log(LOG_INFO, "Zubd(162.r862): Started the ZUB daemon (%d)\n", static_cast<int>(child));
      result = 0;
    } else {
      (void)setsid();
      DetachStandardStreams();
      result = ZUBENG_Main();
    }
  }

  ZUBLIB_Log(LOG_INFO, "Zubd(171.r862): return : %d", result);
  return result;
}
