#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "dsml/dsmlconnection.h"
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

}  // namespace

CPipeDsmlConnection::CPipeDsmlConnection() : m_nTempFd(-1), m_pPipe(nullptr), m_nGatewayPid(-1) {
  memset(m_szTempPath, 0, sizeof m_szTempPath);
}

CPipeDsmlConnection::~CPipeDsmlConnection() { CloseProvider(); }

bool CPipeDsmlConnection::OpenProvider(OPERATION op) {
  CloseProvider();  // one request per provider: drop what a previous one left
  // The base library makes "<root>/tmp/.zubd_dsml_t<op>-XXXXXX", private and
  // close-on-exec: no program started meanwhile by another thread keeps the
  // request open.
  static_assert(sizeof m_szTempPath >= ZUBLIB_TEMP_PATH_MAX, "room for the temporary path");
  snprintf(m_szTempPath, sizeof m_szTempPath, "dsml_t%d", static_cast<int>(op));
  m_nTempFd = ZUBLIB_CreateTempFile(m_szTempPath);
  if (m_nTempFd < 0) {
    memset(m_szTempPath, 0, sizeof m_szTempPath);
    return false;
  }
  return true;
}

unsigned long CPipeDsmlConnection::WriteDsml(const char* data, unsigned long length) {
  if (m_nTempFd < 0 || m_pPipe) return 0;
  if (!zub::WriteAll(m_nTempFd, data, length)) {
    // A full file system cuts the request short; without this line the
    // caller only learns that the directory could not be read.
    ZUBLIB_Log(LOG_ERR, "DsmlConnect(52.r862): Cannot write the request to temporary file %s: %s", m_szTempPath,
               strerror(errno));
    return 0;
  }

  std::string program, temp(m_szTempPath);
  std::vector<std::string> env;
  try {
    program = zub::RootPath(DSML_GATEWAY_PROGRAM);
    env = GatewayEnvironment();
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
  // standard error shared (the gateway's diagnostics), nothing else open, and
  // default signal handling whatever the caller set up.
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
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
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
  m_pPipe = fdopen(fds[0], "r");
  if (!m_pPipe) {
    close(fds[0]);  // the gateway ends on a broken pipe; CloseProvider reaps it
    return 0;
  }
  return length;
}

int CPipeDsmlConnection::SeekDsml(int offset) { return m_pPipe ? fseek(m_pPipe, offset, SEEK_SET) : -1; }

bool CPipeDsmlConnection::IsEODsml() { return !m_pPipe || feof(m_pPipe); }

bool CPipeDsmlConnection::IsErrorDsml() { return m_pPipe && ferror(m_pPipe); }

unsigned long CPipeDsmlConnection::ReadDsml(char* buffer, unsigned long size) {
  return m_pPipe ? fread(buffer, 1, size, m_pPipe) : 0;
}

bool CPipeDsmlConnection::CloseProvider() {
  if (m_nTempFd >= 0) {
    close(m_nTempFd);
    unlink(m_szTempPath);
    m_nTempFd = -1;
    memset(m_szTempPath, 0, sizeof m_szTempPath);
  }
  if (m_pPipe) {
    fclose(m_pPipe);
    m_pPipe = nullptr;
  }
  if (m_nGatewayPid > 0) {
    // Its exit status is not consulted; the response tells.
    while (waitpid(m_nGatewayPid, nullptr, 0) < 0 && errno == EINTR) {
    }
    m_nGatewayPid = -1;
  }
  return true;
}
