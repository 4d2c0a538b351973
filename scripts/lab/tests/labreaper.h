// A test's lab that goes down when the test process ends without taking it
// down itself: ctest kills a test at its time limit (its process group),
// while the lab's processes run in sessions of their own and would stay up.
//
// A watcher process in a session of its own holds the read end of a pipe
// whose write end only the test process holds (close-on-exec, so no program
// the test starts keeps it). End of file there before the test let the
// watcher go means the test process is gone: the watcher runs the command
// (`lab.sh down`, then the lab folder removed) and waits for it. Until then
// it also keeps what the test process claimed for its process tree (the
// lab's address range), so no other test takes that range from a lab that
// is still going down.
//
//   CReaper reaper(LabDownAndRemove(dir, env), env);   // before `up`
//   ...
//   Lab("down");   // the test's own clean-up; the destructor lets it go
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "zubtest/zubprocess.h"
#include "zubtest/zubtest.h"

class CReaper {
 public:
  // `argv` runs with `env` added should this process end while the
  // reaper is held.
  CReaper(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    zubtest::detail::XExec x(argv, env);  // built before fork: the test may have threads
    int fds[2], left[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    if (pipe2(left, O_CLOEXEC) != 0) {
      close(fds[0]);
      close(fds[1]);
      return;
    }
    m_nPid = fork();
    if (m_nPid == 0) {
      // Out of the test's process group, which ctest kills; the test goes
      // on only once the watcher is out.
      close(left[0]);
      if (setsid() == -1 || write(left[1], "s", 1) != 1) _exit(1);
      close(left[1]);
      const int null = open("/dev/null", O_RDWR);
      if (null >= 0) {
        // Never ctest's output pipe: ctest would wait for it to close.
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
      }
      close(fds[1]);
      char c;
      ssize_t n;
      while ((n = read(fds[0], &c, 1)) < 0 && errno == EINTR) {
      }
      if (n == 1) _exit(0);  // let go: the test cleaned up itself
      const pid_t run = fork();
      if (run == 0) {
        execve(x.argv[0], x.argv.data(), x.envp.data());
        _exit(127);
      }
      int status;
      while (run > 0 && waitpid(run, &status, 0) < 0 && errno == EINTR) {
      }
      _exit(0);
    }
    close(fds[0]);
    close(left[1]);
    char c = 0;
    ssize_t n;
    while (m_nPid > 0 && (n = read(left[0], &c, 1)) < 0 && errno == EINTR) {
    }
    close(left[0]);
    if (m_nPid > 0 && c == 's') {
      m_nWrite = fds[1];
      return;
    }
    close(fds[1]);
    if (m_nPid > 0) waitpid(m_nPid, nullptr, 0);
    m_nPid = -1;
  }

  ~CReaper() {
    if (m_nPid <= 0) return;
    (void)!write(m_nWrite, "x", 1);
    close(m_nWrite);
    while (waitpid(m_nPid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }

  CReaper(const CReaper&) = delete;
  CReaper& operator=(const CReaper&) = delete;

  bool Watching() const { return m_nPid > 0; }

 private:
  pid_t m_nPid = -1;
  int m_nWrite = -1;
};

// `lab.sh down` for the lab in `dir`, and the folder removed once nothing of
// the lab is left (what the test's temporary folder would have done).
inline std::vector<std::string> LabDownAndRemove(const std::string& dir) {
  return {"/bin/sh", "-c", "\"$0\" down && rm -rf -- \"$1\"", zubtest::SourceDir() + "/scripts/lab.sh", dir};
}
