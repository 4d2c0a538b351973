#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <climits>

#include <string>
#include <vector>

#include "dsml/dsmlconnection.h"
#include "dsmlgatewaytime.h"
#include "zub/zublog.h"
#include "zub/zubproc.h"
#include "zub/zubroot.h"
#include "zub/zubtrace.h"

namespace {

// The gateway gets no part of the caller's environment but the search path
// and the installation root.
std::vector<std::string> GatewayEnvironment() {
  std::vector<std::string> env = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
  if (const char* root = getenv("ZUB_ROOT")) env.push_back(std::string("ZUB_ROOT=") + root);
  return env;
}

long NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

// Readable once `pid` has ended (close-on-exec), or -1. Called through
// syscall: the C library's header does not declare it for C++.
int ExitDescriptor(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

}  // namespace

CPipeDsmlConnection::CPipeDsmlConnection()
    : m_nTempFd(-1), m_nPipeFd(-1), m_bEof(false), m_bError(false), m_bKilled(false), m_bNotWritten(false),
      m_nGatewayPid(-1), m_nDeadlineMs(0), m_nAllowedMs(0) {
  memset(m_szTempPath, 0, sizeof m_szTempPath);
}

CPipeDsmlConnection::~CPipeDsmlConnection() { CloseProvider(); }

bool CPipeDsmlConnection::OpenProvider(OPERATION op) {
  CloseProvider();  // one request per provider: drop what a previous one left
  m_bNotWritten = false;
  // The base library makes "<root>/tmp/.zubd_dsml_t<op>-XXXXXX", private and
  // close-on-exec: no program started meanwhile by another thread keeps the
  // request open.
  static_assert(sizeof m_szTempPath >= ZUBLIB_TEMP_PATH_MAX, "room for the temporary path");
  snprintf(m_szTempPath, sizeof m_szTempPath, "dsml_t%d", static_cast<int>(op));
  m_nTempFd = ZUBLIB_CreateTempFile(m_szTempPath);
  if (m_nTempFd < 0) {
    memset(m_szTempPath, 0, sizeof m_szTempPath);
    m_bNotWritten = true;
    return false;
  }
  return true;
}

unsigned long CPipeDsmlConnection::WriteDsml(const char* data, unsigned long length) {
  if (m_nTempFd < 0 || m_nPipeFd >= 0 || m_nGatewayPid > 0) return 0;
  if (!zub::WriteAll(m_nTempFd, data, length)) {
    // A full file system cuts the request short; without this line the
    // caller only learns that the directory could not be read.
    ZUBLIB_Log(LOG_ERR, "DsmlConnect(52.r862): Cannot write the request to temporary file %s: %s", m_szTempPath,
               strerror(errno));
    m_bNotWritten = true;
    return 0;
  }

  std::string program, temp(m_szTempPath);
  std::vector<std::string> env;
  try {
    program = zub::RootPath(DSML_GATEWAY_PROGRAM);
    env = GatewayEnvironment();
    m_nAllowedMs = dsml::GatewayTimeoutMs(program.substr(0, program.rfind('/')) + "/dsmlv2.conf") + kGatewayGraceMs;
  } catch (...) {
    return 0;
  }
  std::vector<char*> argv = {const_cast<char*>(program.c_str())};
  static char kVerbose[] = "-v", kInput[] = "-i";
  if (g_nLogLevel.load() != 0) argv.push_back(kVerbose);
  argv.push_back(kInput);
  argv.push_back(const_cast<char*>(temp.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(&e[0]);
  envp.push_back(nullptr);

  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return 0;
  // The child: standard input from /dev/null, standard output into the pipe,
  // standard error shared (the gateway's diagnostics), nothing else open,
  // default signal handling whatever the caller set up, and a process group
  // of its own, so that a gateway past its deadline goes with all it started.
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return 0;
  }
  m_nGatewayPid = pid;
  m_nDeadlineMs = NowMs() + m_nAllowedMs;
  m_nPipeFd = fds[0];
  m_bEof = m_bError = m_bKilled = false;
  return length;
}

void CPipeDsmlConnection::KillGateway() {
  ZUBLIB_Log(LOG_ERR, "DsmlConnect(97.r862): The directory gateway (pid %d) did not end within %ld ms; killed it",
             static_cast<int>(m_nGatewayPid), m_nAllowedMs);
  kill(-m_nGatewayPid, SIGKILL);
  kill(m_nGatewayPid, SIGKILL);  // should its group have been changed
  m_bError = m_bKilled = true;
}

int CPipeDsmlConnection::SeekDsml(int offset) {
  return m_nPipeFd >= 0 && lseek(m_nPipeFd, offset, SEEK_SET) >= 0 ? 0 : -1;
}

bool CPipeDsmlConnection::IsEODsml() { return m_nPipeFd < 0 || m_bEof; }

bool CPipeDsmlConnection::IsErrorDsml() { return m_nPipeFd >= 0 && m_bError; }

unsigned long CPipeDsmlConnection::ReadDsml(char* buffer, unsigned long size) {
  if (m_nPipeFd < 0 || m_bEof || m_bError || size == 0) return 0;
  for (;;) {
    // A gateway that keeps writing a little at a time has the same deadline
    // as a silent one.
    long left = m_nDeadlineMs - NowMs();
    pollfd p = {m_nPipeFd, POLLIN, 0};
    int rc = left > 0 ? poll(&p, 1, left > INT_MAX ? INT_MAX : static_cast<int>(left)) : 0;
    if (rc < 0 && errno == EINTR) continue;
    if (rc == 0) {
      KillGateway();
      return 0;
    }
    ssize_t n = rc > 0 ? read(m_nPipeFd, buffer, size) : -1;
    if (n > 0) return static_cast<unsigned long>(n);
    if (n == 0) {
      m_bEof = true;
    } else if (errno == EINTR || errno == EAGAIN) {
      continue;
    } else {
      m_bError = true;
    }
    return 0;
  }
}

bool CPipeDsmlConnection::CloseProvider() {
  if (m_nTempFd >= 0) {
    close(m_nTempFd);
    unlink(m_szTempPath);
    m_nTempFd = -1;
    memset(m_szTempPath, 0, sizeof m_szTempPath);
  }
  if (m_nPipeFd >= 0) {
    close(m_nPipeFd);
    m_nPipeFd = -1;
  }
  if (m_nGatewayPid > 0) {
    // Its exit status is not consulted; the response tells. But it must end
    // by its deadline, whatever it still does after its answer. Its answer
    // is usually in before it has ended: a pidfd wakes us the moment it
    // does, where a nap between checks cost more than the whole run.
    const int exitFd = m_bKilled ? -1 : ExitDescriptor(m_nGatewayPid);
    for (;;) {
      pid_t w = waitpid(m_nGatewayPid, nullptr, m_bKilled ? 0 : WNOHANG);
      if (w == m_nGatewayPid || (w < 0 && errno != EINTR)) break;
      if (w == 0) {
        const long left = m_nDeadlineMs - NowMs();
        if (left <= 0) {
          KillGateway();
        } else if (exitFd >= 0) {
          pollfd p = {exitFd, POLLIN, 0};
          poll(&p, 1, left > INT_MAX ? INT_MAX : static_cast<int>(left));
        } else {  // no pidfd (no descriptor left): check again shortly
          struct timespec pause = {0, 1000 * 1000};
          nanosleep(&pause, nullptr);
        }
      }
    }
    if (exitFd >= 0) close(exitFd);
    m_nGatewayPid = -1;
  }
  const bool killed = m_bKilled;
  m_bEof = m_bError = m_bKilled = false;
  return !killed;
}
