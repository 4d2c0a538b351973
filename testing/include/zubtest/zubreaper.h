// A clean-up that runs when the test process ends without doing it itself.
// ctest ends a test at its time limit with SIGKILL to the test process and
// every process below it by parent links; a server that detached from that
// tree (slapd, the lab's daemons) stays up, and no test's folder is removed.
//
// A watcher process holds the read end of a pipe whose write end only the
// test process holds (close-on-exec, so no program the test starts keeps
// it). End of file there before the test let the watcher go means the test
// process is gone: the watcher runs the command and waits for it. Until then
// it also keeps what the test process claimed for its process tree (e.g. the
// lab's address range), so no other test takes that from servers that are
// still going down. The watcher is forked twice and leads a session of its
// own: it is neither in the test's process group nor below the test, the two
// things a test's killer ends.
//
//   zubtest::CReaper reaper({"/bin/sh", "-c", "...", dir}, {});  // before the server starts
//   ...
//   // the test's own clean-up; the destructor lets the watcher go
#pragma once

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "zubtest/zubprocess.h"

namespace zubtest {

class CReaper {
 public:
  // `argv` runs with `env` added should this process end while the
  // reaper is held.
  CReaper(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    detail::XExec x(argv, env);  // built before fork: the test may have threads
    int fds[2], left[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    if (pipe2(left, O_CLOEXEC) != 0) {
      close(fds[0]);
      close(fds[1]);
      return;
    }
    // A subreaper (the directory fixture makes the test process one) would
    // get the orphaned watcher back as its own child, inside the tree that
    // is killed; for the moment of the hand-over this process is none.
    int subreaper = 0;
    (void)prctl(PR_GET_CHILD_SUBREAPER, &subreaper);
    if (subreaper) (void)prctl(PR_SET_CHILD_SUBREAPER, 0);
    const pid_t middle = fork();
    if (middle == 0) {
      const pid_t watcher = setsid() == -1 ? -1 : fork();
      if (watcher != 0) _exit(watcher > 0 ? 0 : 1);
      Watch(x, fds, left);
    }
    close(fds[0]);
    close(left[1]);
    int status = 0;
    while (middle > 0 && waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    if (subreaper) (void)prctl(PR_SET_CHILD_SUBREAPER, 1);
    // The test goes on only once the watcher is out.
    char c = 0;
    ssize_t n;
    while (middle > 0 && (n = read(left[0], &c, 1)) < 0 && errno == EINTR) {
    }
    if (middle > 0 && c == 's') {
      m_nWrite = fds[1];
      m_nGone = left[0];
      return;
    }
    close(fds[1]);
    close(left[0]);
  }

  // Lets the watcher go and waits until it has ended (its end of the second
  // pipe closes), so that what it held is free again.
  ~CReaper() {
    if (m_nWrite < 0) return;
    (void)!write(m_nWrite, "x", 1);
    close(m_nWrite);
    char c;
    ssize_t n;
    while ((n = read(m_nGone, &c, 1)) != 0 && (n > 0 || errno == EINTR)) {
    }
    close(m_nGone);
  }

  CReaper(const CReaper&) = delete;
  CReaper& operator=(const CReaper&) = delete;

  bool Watching() const { return m_nWrite >= 0; }

 private:
  // The watcher: only async-signal-safe calls from here on.
  [[noreturn]] static void Watch(const detail::XExec& x, const int fds[2], const int left[2]) {
    close(left[0]);
    close(fds[1]);
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      // Never ctest's output pipe: ctest would wait for it to close.
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      if (null > 2) close(null);
    }
    if (write(left[1], "s", 1) != 1) _exit(1);
    char c;
    ssize_t n;
    while ((n = read(fds[0], &c, 1)) < 0 && errno == EINTR) {
    }
    if (n == 1) Leave(left[1]);  // let go: the test cleaned up itself
    const pid_t run = fork();
    if (run == 0) {
      execve(x.argv[0], x.argv.data(), x.envp.data());
      _exit(127);
    }
    int status;
    while (run > 0 && waitpid(run, &status, 0) < 0 && errno == EINTR) {
    }
    Leave(left[1]);
  }

  // Frees what the watcher held before the test can see it end: `gone`, the
  // end that tells, closes last.
  [[noreturn]] static void Leave(int gone) {
    close_range(3, static_cast<unsigned>(gone) - 1, 0);
    close_range(static_cast<unsigned>(gone) + 1, ~0U, 0);
    _exit(0);
  }

  int m_nWrite = -1;  // the test's end: closed by its death or let go
  int m_nGone = -1;   // end of file once the watcher has ended
};

namespace detail {

// The fields of /proc/PID/stat after the command name (state, parent, ...);
// none when the process is gone.
inline std::vector<std::string> StatFields(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  const size_t name = line.rfind(')');
  std::istringstream rest(name == std::string::npos ? std::string() : line.substr(name + 1));
  std::vector<std::string> fields;
  for (std::string f; rest >> f;) fields.push_back(f);
  return fields;
}

}  // namespace detail

// For tests of clean-ups: what ctest does to a test at its time limit. It
// stops the process, kills what runs below it by parent links (whatever
// session or group that is in), then kills the process itself.
inline void KillTree(pid_t pid) {
  kill(pid, SIGSTOP);
  std::vector<pid_t> children;
  if (DIR* proc = opendir("/proc")) {
    while (dirent* e = readdir(proc)) {
      const pid_t p = static_cast<pid_t>(std::atoi(e->d_name));
      const std::vector<std::string> f = p > 0 ? detail::StatFields(p) : std::vector<std::string>{};
      if (f.size() > 1 && std::atoi(f[1].c_str()) == pid) children.push_back(p);
    }
    closedir(proc);
  }
  for (pid_t child : children) KillTree(child);
  kill(pid, SIGKILL);
}

// For tests of clean-ups: a stand-in test process, in a process group of
// its own, that runs `fixture`; the fixture calls its argument with a line
// to tell (`*said` here, without its end), and the stand-in then waits,
// with the fixture still up, to be killed. Its pid, or -1.
inline pid_t StartTestProcess(const std::function<void(const std::function<void(const std::string&)>&)>& fixture,
                              std::string* said) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t test = fork();
  if (test == 0) {
    setpgid(0, 0);
    close(ready[0]);
    fixture([&](const std::string& text) {
      const std::string line = text + "\n";
      if (write(ready[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(1);
      for (;;) pause();
    });
    _exit(1);
  }
  close(ready[1]);
  said->clear();
  char ch;
  while (test > 0 && read(ready[0], &ch, 1) == 1 && ch != '\n') *said += ch;
  close(ready[0]);
  return test;
}

// Kills the stand-in as ctest does (`tree`) or by its process group, and
// reaps it: its wait status.
inline int KillTestProcess(pid_t test, bool tree) {
  if (tree)
    KillTree(test);
  else
    kill(-test, SIGKILL);
  int status = 0;
  waitpid(test, &status, 0);
  return status;
}

// Whether `pid` runs (is not merely a zombie) with `word` in its command line.
inline bool RunsWith(pid_t pid, const std::string& word) {
  const std::vector<std::string> f = detail::StatFields(pid);
  if (f.empty() || f[0] == "Z") return false;
  return ReadFile("/proc/" + std::to_string(pid) + "/cmdline").find(word) != std::string::npos;
}

}  // namespace zubtest
