// Child processes for tests: run a program to its end and collect its
// status and output, or start a server and stop it again; and a poll for
// conditions that another process makes true.
//
//   zubtest::XRun r = zubtest::RunProgram({bin, "show"}, {"ZUB_ROOT=" + root});
//   EXPECT_EQ(r.status, 0) << r.err;
//
//   pid_t pid = zubtest::StartProgram({bin, "-f"}, {"ZUB_ROOT=" + root}, dir / "srv.log");
//   ASSERT_TRUE(zubtest::WaitFor([&] { return Ready(); }));
//   EXPECT_EQ(zubtest::StopProgram(pid), 0);
//
// Programs are executed directly (no shell); `env` entries "NAME=VALUE" are
// added to, or replace, this process's environment for the child.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "zubtest/zubtest.h"

extern char** environ;

namespace zubtest {

// Polls `done` every 10 ms until it holds (true) or `ms` pass (false).
inline bool WaitFor(const std::function<bool()>& done, int ms = 5000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

struct XRun {
  int status = -1;  // exit status, 128 + signal number, or -1 when it could not be waited for
  std::string out, err;
};

namespace detail {

// Everything the child needs, built before fork: after it only
// async-signal-safe calls are made (the test may have threads).
struct XExec {
  std::vector<std::string> argStore, envStore;
  std::vector<char*> argv, envp;

  XExec(const std::vector<std::string>& args, const std::vector<std::string>& env)
      : argStore(args) {
    auto replaced = [&env](const std::string& entry) {
      for (const auto& kv : env) {
        size_t eq = kv.find('=');
        if (eq != std::string::npos && entry.compare(0, eq + 1, kv, 0, eq + 1) == 0) return true;
      }
      return false;
    };
    for (char** e = environ; e && *e; ++e)
      if (!replaced(*e)) envStore.push_back(*e);
    envStore.insert(envStore.end(), env.begin(), env.end());
    for (auto& a : argStore) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    for (auto& e : envStore) envp.push_back(&e[0]);
    envp.push_back(nullptr);
  }
};

inline int StatusOf(int st) { return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st); }

}  // namespace detail

// Waits up to `ms` for the child to end. Its status (as XRun::status), -1
// when someone else reaped it, or -2 when it is still running.
inline int WaitExit(pid_t pid, int ms) {
  if (pid <= 0) return -1;
  int st = 0, status = -2;
  WaitFor(
      [&] {
        pid_t r = waitpid(pid, &st, WNOHANG);
        if (r == pid) status = detail::StatusOf(st);
        else if (r < 0 && errno == ECHILD) status = -1;
        return status != -2;
      },
      ms);
  return status;
}

// Everything a forked child writes into `fd` until it closes its end, and
// the child's raw wait status in `*status`; `fd` is closed.
inline std::string ReadAllAndReap(int fd, pid_t pid, int* status) {
  std::string data;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) data.append(buffer, static_cast<size_t>(n));
  close(fd);
  *status = 0;
  while (waitpid(pid, status, 0) < 0 && errno == EINTR) {
  }
  return data;
}

// Starts a program in the background with standard input from /dev/null and
// its output appended to `logPath` (/dev/null when empty). It gets SIGTERM
// should the test process die first, so a crashed test leaves no server
// behind. Returns its pid, or -1.
inline pid_t StartProgram(const std::vector<std::string>& argv,
                          const std::vector<std::string>& env = {},
                          const std::string& logPath = "") {
  detail::XExec x(argv, env);
  const char* log = logPath.empty() ? "/dev/null" : logPath.c_str();
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);  // the test died before the line above
    int in = open("/dev/null", O_RDONLY);
    int out = open(log, O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (in < 0 || out < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    execve(x.argv[0], x.argv.data(), x.envp.data());
    _exit(127);
  }
  return pid;
}

// Sends `sig` and waits up to `ms` for the program to end; kills it after
// that. Its status as WaitExit gives it, or -2 when it had to be killed.
inline int StopProgram(pid_t pid, int ms = 10000, int sig = SIGTERM) {
  if (pid <= 0) return -1;
  kill(pid, sig);
  int status = WaitExit(pid, ms);
  if (status == -2) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  return status;
}

// Runs a program to its end and collects its status and output.
inline XRun RunProgram(const std::vector<std::string>& argv,
                       const std::vector<std::string>& env = {}) {
  TempDir io("zubrun");
  const std::string outPath = io / "out", errPath = io / "err";
  detail::XExec x(argv, env);
  XRun r;
  pid_t pid = fork();
  if (pid == 0) {
    int in = open("/dev/null", O_RDONLY);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execve(x.argv[0], x.argv.data(), x.envp.data());
    _exit(127);
  }
  int st = 0;
  pid_t w = -1;
  if (pid > 0) {
    do w = waitpid(pid, &st, 0);
    while (w < 0 && errno == EINTR);
  }
  if (w == pid) r.status = detail::StatusOf(st);
  r.out = ReadFile(outPath);
  r.err = ReadFile(errPath);
  return r;
}

}  // namespace zubtest
