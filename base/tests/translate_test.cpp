/*
 * Checks how ZUBLIB_TranslateStdError maps errno numbers to library codes and what line it logs,
 * then checks that ZUB_CHECK logs only while tracing. Each test opens a zubtest::LogCapture and
 * compares the priority and text of the captured lines. Expected lines are rebuilt from the same
 * format string, with strerror supplying the message, so the comparison is byte for byte on any
 * platform.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "zub/zuberror.h"
#include "zub/zubtrace.h"
#include "zubtest/zubtest.h"

namespace {
// Fills the same format the translator logs; the STD field casts the error to unsigned, so
// negative numbers print as their 32-bit pattern.
std::string ExpectedLine(const char* where, uint32_t code, int error) {
  char line[512];
  snprintf(line, sizeof line, "ZubLibErr(124.r862): %s STD Error: ZUB=0x%08X, STD=0x%08X, MSG=%s", where,
           code, static_cast<unsigned>(error), strerror(error));
  return line;
}
}  // namespace

TEST(TranslateStdError, MapsErrnoNumbersAndLogsEachFailure) {
  struct Case { int error; uint32_t code; } cases[] = {
      {0, ERR_SUCCESS},
      {ENOENT, ERR_VFS_COMMUNICATION}, {EIO, ERR_VFS_COMMUNICATION}, {EBADF, ERR_VFS_COMMUNICATION},
      {EACCES, ERR_VFS_COMMUNICATION}, {EISDIR, ERR_VFS_COMMUNICATION}, {ENFILE, ERR_VFS_COMMUNICATION},
      {ENOMEM, ERR_NO_MEMORY}, {EEXIST, ERR_ALREADY_EXISTS}, {EINVAL, ERR_INVALID_PARAMETER},
      {EPERM, ERR_UNKNOWN}, {EINTR, ERR_UNKNOWN}, {ENOTDIR, ERR_UNKNOWN},
      {EMFILE, ERR_UNKNOWN}, {ENOSPC, ERR_UNKNOWN}, {-2, ERR_UNKNOWN}, {1000, ERR_UNKNOWN},
  };
  for (const auto& c : cases) {
    // A fresh capture for each case, so the size check sees only that case's line.
    zubtest::LogCapture capture;
    // Cleared so the next check proves the call leaves errno as it found it.
    errno = 0;
    EXPECT_EQ(ZUBLIB_TranslateStdError(c.error, "Timer(189.r862):"), c.code) << c.error;
    EXPECT_EQ(errno, 0) << "errno untouched for " << c.error;
    auto lines = capture.lines();
    // Success is the one result that writes no line.
    if (c.code == ERR_SUCCESS) {
      EXPECT_TRUE(lines.empty());
      continue;
    }
    ASSERT_EQ(lines.size(), 1u) << c.error;
    EXPECT_EQ(lines[0].priority, LOG_INFO);
    EXPECT_EQ(lines[0].text, ExpectedLine("Timer(189.r862):", c.code, c.error));
  }
}

TEST(TranslateStdError, LogLineIsByteExact) {
  zubtest::LogCapture capture;
  EXPECT_EQ(ZUBLIB_TranslateStdError(EINTR, "ZubEng(482.r862):"), ERR_UNKNOWN);
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_EQ(capture.lines()[0].text,
            "ZubLibErr(124.r862): ZubEng(482.r862): STD Error: ZUB=0x000003E8, STD=0x00000004, "
            "MSG=Interrupted system call");
}

// With -1 the translator takes its number from errno, and leaves errno unchanged.
TEST(TranslateStdError, MinusOneReadsErrno) {
  {
    zubtest::LogCapture capture;
    errno = EEXIST;
    EXPECT_EQ(ZUBLIB_TranslateStdError(-1, "X(1.r862):"), ERR_ALREADY_EXISTS);
    EXPECT_EQ(errno, EEXIST);
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0].text, ExpectedLine("X(1.r862):", ERR_ALREADY_EXISTS, EEXIST));
  }
  {
    // No error pending: unknown, and the line carries the -1 itself.
    zubtest::LogCapture capture;
    // With no pending error the -1 stays, and as unsigned it prints as 0xFFFFFFFF.
    errno = 0;
    EXPECT_EQ(ZUBLIB_TranslateStdError(-1, "X(1.r862):"), ERR_UNKNOWN);
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_NE(capture.lines()[0].text.find("ZUB=0x000003E8, STD=0xFFFFFFFF, MSG="), std::string::npos)
        << capture.lines()[0].text;
  }
}

TEST(Trace, FailedCheckLogsOnlyWhileTracing) {
  EXPECT_EQ(g_nLogLevel.load(), 0);
  EXPECT_EQ(g_bTrace.load(), 0);
  zubtest::LogCapture capture;
  int eErr = 1006;
  EXPECT_FALSE(ZUB_CHECK("Timer(189.r862):", ERR_SUCCESS == eErr));
  EXPECT_TRUE(capture.lines().empty());

  // While tracing, the passing check stays silent and only the failing one logs, so exactly one
  // line is expected.
  g_bTrace = 1;
  EXPECT_TRUE(ZUB_CHECK("Timer(189.r862):", eErr != 0));
  EXPECT_FALSE(ZUB_CHECK("Timer(189.r862):", ERR_SUCCESS == eErr));
  g_bTrace = 0;
  auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].priority, LOG_INFO);
  EXPECT_EQ(lines[0].text, "Timer(189.r862): Expression \"ERR_SUCCESS == eErr\" failed");
}
