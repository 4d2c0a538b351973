// An exception that reaches the terminate handler on some thread: the flag
// is set, the line is logged, and the process ends by abort rather than by
// a crash inside the runtime.
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <exception>
#include <stdexcept>
#include <string>

#include "zubeng/status.h"
#include "zub/zublog.h"
#include "zub/zubtrace.h"
#include "zubeng/engine.h"
#include "zubtest/zubprocess.h"

namespace {

int g_nLogFd = -1;

// Writes each line at once, together with the flag as it is at that moment:
// the process does not live to hand over anything later.
void ForwardLine(int, const char* line, void*) {
  std::string record = std::string(g_cxStatus.Shutdown.load() ? "1 " : "0 ") + line + '\n';
  if (write(g_nLogFd, record.data(), record.size()) < 0) _exit(3);
}

void Throw() { throw std::runtime_error("escaped"); }

void* ThrowingThread(void*) noexcept {
  Throw();  // leaves a noexcept function: std::terminate on this thread
  return nullptr;
}

TEST(TerminateHandler, EndsTheProcessWithFlagAndLine) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    g_nLogFd = fds[1];
    g_nLogLevel = 1;
    ZUBLIB_SetLogHook(ForwardLine, nullptr);
    std::set_terminate(ZUBENG_TerminateHandler);
    pthread_t thread;
    pthread_create(&thread, nullptr, ThrowingThread, nullptr);
    pthread_join(thread, nullptr);
    _exit(0);  // not reached
  }
  close(fds[1]);
  int status = 0;
  std::string log = zubtest::ReadAllAndReap(fds[0], pid, &status);
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
  EXPECT_EQ(WTERMSIG(status), SIGABRT);
  EXPECT_EQ(log,
            "1 ZubEng(632.r862): The ZUB Terminate handler was called.  ZUBD is shutting down.\n");
}

}  // namespace
