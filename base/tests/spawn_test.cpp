// Programs started with default signal actions and an empty mask.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "zub/zubspawn.h"

namespace {

// A program started while this process ignores SIGALRM and the thread
// blocks it still ends by its own alarm.
TEST(CleanSpawn, AProgramBeginsWithDefaultSignalsAndNoMask) {
  struct sigaction ignore {}, saved;
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGALRM, &ignore, &saved);
  sigset_t alarmOnly, old;
  sigemptyset(&alarmOnly);
  sigaddset(&alarmOnly, SIGALRM);
  pthread_sigmask(SIG_BLOCK, &alarmOnly, &old);
  for (bool clean : {true, false}) {
    SCOPED_TRACE(clean);
    char perl[] = "/usr/bin/perl", e[] = "-e", code[] = "alarm 1; sleep 3; exit 7";
    char* argv[] = {perl, e, code, nullptr};
    pid_t pid = 0;
    zub::CCleanSpawnAttr attr;
    ASSERT_EQ(posix_spawn(&pid, perl, nullptr, clean ? attr.Get() : nullptr, argv, environ), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (clean) {
      ASSERT_TRUE(WIFSIGNALED(status));
      EXPECT_EQ(WTERMSIG(status), SIGALRM);
    } else {
      // What the program would have got without the attributes.
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 7);
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  sigaction(SIGALRM, &saved, nullptr);
}

}  // namespace
