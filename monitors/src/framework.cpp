// Start, stop and the life of a monitor process.
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <exception>

#include "monitor.h"
#include "zub/zublog.h"
#include "zub/zubproc.h"

namespace ZubMon {

volatile sig_atomic_t g_bStop = 0;

namespace {

sigset_t g_xUnblocked;

void OnStopSignal(int) { g_bStop = 1; }

void InstallStopHandlers() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

// Closes every descriptor from 3 up to `limit`.
void CloseFrom3(long limit) {
#ifdef SYS_close_range
  if (syscall(SYS_close_range, 3u, ~0u, 0u) == 0) return;
#endif
  for (long fd = 3; fd < limit; ++fd) close(static_cast<int>(fd));
}

// Standard input, output and error of a background monitor lead nowhere, so
// that nothing it or a library writes lands in a file opened later.
void NullStandardDescriptors() {
  int fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (fd < 0) return;
  for (int target = 0; target < 3; ++target)
    if (fd != target) dup2(fd, target);
  if (fd > 2) close(fd);
}

// Tells the waiting parent of a background start how the start went.
void Report(int& channel, int status) {
  if (channel < 0) return;
  ssize_t n;
  do {
    n = write(channel, &status, sizeof status);
  } while (n < 0 && errno == EINTR);
  close(channel);
  channel = -1;
}

// The parent of a background start ends once the child has written its pid
// file, so that a stop right after the start finds the monitor.
int AwaitChild(int channel) {
  int status = 0;
  const size_t got = zub::ReadUpTo(channel, &status, sizeof status);
  close(channel);
  return got == sizeof status ? status : 0;
}

int RunLoop(MonitorLoop loop) {
  try {
    return loop();
  } catch (const std::exception& e) {
    ZUBLIB_Log(LOG_ERR, "Monitor(226.r862): Caught an exception : %s\n", e.what());
  } catch (const char* where) {
    ZUBLIB_Log(LOG_ERR, "Monitor(231.r862): Caught an exception from : %s\n", where ? where : "");
  } catch (...) {
    ZUBLIB_Log(LOG_ERR, "Monitor(236.r862): Caught an exception.\n");
  }
  return -1;
}

int Start(const char* name, MonitorLoop loop, const char* program) {
  if (!g_xOptions.haveCluster || !g_xOptions.haveUrl) {
    PrintUsage(program);
    return MONITOR_USAGE;
  }
  if (RunningMonitor(name) > 0) {
    ZUBLIB_Log(LOG_INFO, "Monitor(163.r862): Already running.\n");
    return MONITOR_ALREADY_RUNNING;
  }
  int channel = -1;
  if (!g_xOptions.foreground) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return errno;
    pid_t pid = fork();
    if (pid < 0) {
      int error = errno;
      close(fds[0]);
      close(fds[1]);
      return error;
    }
    if (pid > 0) {
      close(fds[1]);
      return AwaitChild(fds[0]);
    }
    close(fds[0]);
    channel = fds[1];
    InstallStopHandlers();
    NullStandardDescriptors();
    if (setsid() < 0) {
      int error = errno;
      ZUBLIB_Log(LOG_ERR, "Monitor(200.r862): error setting up session : %d", error);
      Report(channel, error);
      return error;
    }
  } else {
    InstallStopHandlers();
    // Debug mode: the log lines also go to the terminal.
    openlog(nullptr, LOG_PERROR, LOG_USER);
  }
  const long limit = sysconf(_SC_OPEN_MAX);
  WritePidFile(name);  // a monitor without its pid file still runs
  Report(channel, 0);
  if (chdir("/") != 0) {
    int error = errno;
    ZUBLIB_Log(LOG_ERR, "Monitor(211.r862): error changing working directory : %d", error);
    RemovePidFile(name);
    return error;
  }
  CloseFrom3(limit);
  int status = RunLoop(loop);
  RemovePidFile(name);
  return status;
}

int Stop(const char* name) {
  pid_t pid = RunningMonitor(name);
  if (pid <= 0) {
    ZUBLIB_Log(LOG_INFO, "Monitor(257.r862): Not running.\n");
    return MONITOR_NOT_RUNNING;
  }
  kill(pid, SIGTERM);
  return 0;
}

}  // namespace

void BlockStopSignals() {
  sigset_t block;
  sigemptyset(&block);
  sigaddset(&block, SIGTERM);
  sigaddset(&block, SIGINT);
  sigprocmask(SIG_BLOCK, &block, &g_xUnblocked);
}

void UnblockStopSignals() { sigprocmask(SIG_SETMASK, &g_xUnblocked, nullptr); }

void SleepUnlessStopped(int seconds) {
  if (g_bStop) return;
  // The stop signals are blocked outside the sleep: ppoll unblocks them for
  // exactly its wait, so a stop that came before it or comes during it ends
  // it at once, and it never arrives on another thread.
  struct timespec wait {seconds, 0};
  ppoll(nullptr, 0, &wait, &g_xUnblocked);
}

int MonitorMain(const char* name, MonitorLoop loop, int argc, char** argv) {
  int status = ParseOptions(argc, argv);
  if (status == 0) {
    if (g_xOptions.start) {
      status = Start(name, loop, argv[0]);
    } else if (g_xOptions.stop) {
      status = Stop(name);
    } else {
      PrintUsage(argv[0]);
      status = MONITOR_USAGE;
    }
  }
  g_xOptions = XMonitorOptions();
  return status;
}

}  // namespace ZubMon
