/*
 * Tests path resolution under ZUB_ROOT and the logging function. ZUBLIB_RootPath fills a caller
 * buffer or returns NULL, while zub::RootPath returns a string or throws. ZUBLIB_Log is observed
 * through LogCapture and, when ZUB_ROOT points at a root with a bound datagram socket, through
 * that root's dev/log.
 */
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "zub/zubroot.h"
#include "zub/zublog.h"
#include "zubtest/zubtest.h"

TEST(RootPath, ResolvesUnderTheRoot) {
  // A null root leaves the path as is, and "/" adds nothing. "/tmp/n1" prefixes the path, and
  // trailing slashes on the root are folded, so "/tmp/n1//" with "/etc/opt/x" gives
  // "/tmp/n1/etc/opt/x".
  struct Case { const char* root; const char* path; const char* expect; } cases[] = {
    {nullptr, "/var/run/zubd.pid", "/var/run/zubd.pid"},
    {"/", "/admin", "/admin"},
    {"/tmp/n1", "/admin/Tarvex/Cluster", "/tmp/n1/admin/Tarvex/Cluster"},
    {"/tmp/n1//", "/etc/opt/x", "/tmp/n1/etc/opt/x"},
  };
  for (const auto& c : cases) {
    zubtest::ScopedEnv env("ZUB_ROOT", c.root);
    char buf[256];
    ASSERT_NE(ZUBLIB_RootPath(c.path, buf, sizeof buf), nullptr) << c.path;
    EXPECT_STREQ(buf, c.expect);
    EXPECT_EQ(zub::RootPath(c.path), c.expect);
  }
}

TEST(RootPath, RefusesRelativeAndOverlongPaths) {
  zubtest::ScopedEnv env("ZUB_ROOT", "/tmp/node");
  // Sixteen bytes cannot hold the 26 characters of "/tmp/node/var/run/zubd.pid" plus its
  // terminator, so that call returns NULL.
  char buf[16];
  EXPECT_EQ(ZUBLIB_RootPath("var/run", buf, sizeof buf), nullptr);
  EXPECT_EQ(ZUBLIB_RootPath("/var/run/zubd.pid", buf, sizeof buf), nullptr);  // would not fit
  // The C++ form reports a relative path by throwing std::invalid_argument instead of returning
  // NULL.
  EXPECT_THROW(zub::RootPath("relative"), std::invalid_argument);
}

// The 2000-character argument checks that a long formatted line reaches the hook whole.
TEST(Log, HookSeesFormattedLinesAndPriority) {
  zubtest::LogCapture capture;
  ZUBLIB_Log(LOG_INFO, "ZubEng(156.r862): Initializing %s", "ZUB daemon");
  std::string longText(2000, 'x');
  ZUBLIB_Log(LOG_ERR, "Unit(1.r862): %s", longText.c_str());
  auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].priority, LOG_INFO);
  EXPECT_EQ(lines[0].text, "ZubEng(156.r862): Initializing ZUB daemon");
  EXPECT_EQ(lines[1].text, "Unit(1.r862): " + longText);
}

// errno is set to EACCES before each call and must be unchanged after it. Control bytes become \n,
// \r, \t or \xNN escapes, bytes above 0x7f pass through, and only trailing line feeds stay real.
// So "inner\nand last\n" logs as inner\nand last, then a real line feed.
TEST(Log, ControlCharactersAreEscapedSoThatEveryCallIsOneLine) {
  zubtest::LogCapture capture;
  const std::string longText(600, 'y');  // past the writer's first buffer
  struct {
    std::string value;
    std::string logged;
  } cases[] = {
      {"plain text, 100% & <xml> \\ \xc3\xa9", "plain text, 100% & <xml> \\ \xc3\xa9"},
      {"a\n2026-12-13 ZUBD: Credentials set", "a\\n2026-12-13 ZUBD: Credentials set"},
      {"cr\rtab\tbell\x07" "del\x7f" "esc\x1b", "cr\\rtab\\tbell\\x07del\\x7fesc\\x1b"},
      {"ends with its line feed\n", "ends with its line feed\n"},
      {"two at the end\n\n", "two at the end\n\n"},
      {"inner\nand last\n", "inner\\nand last\n"},
      {"\n", "\n"},
      {longText + "\n" + longText, longText + "\\n" + longText},
  };
  for (const auto& c : cases) {
    capture.Clear();
    errno = EACCES;
    ZUBLIB_Log(LOG_INFO, "Unit(2.r862): %s", c.value.c_str());
    EXPECT_EQ(errno, EACCES);
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "Unit(2.r862): " + c.logged);
  }
}

// A node's programs under an installation root reach a receiver on the
// root's /dev/log (the lab's), each line one datagram in the syslog form,
// escaped as ever; without a receiver there nothing fails.
TEST(Log, ReachesTheRootsDevLogWhenOneListens) {
  zubtest::TempDir root("rootlog");
  // Logged before any receiver exists and without ZUB_ROOT; this must not fail and must not appear
  // on the socket.
  ZUBLIB_Log(LOG_NOTICE, "Unit(3.r862): %s", "nobody listens yet");
  ASSERT_EQ(mkdir((root / "dev").c_str(), 0755), 0);
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", (root / "dev/log").c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << strerror(errno);
  {
    zubtest::ScopedEnv env("ZUB_ROOT", root.path().c_str());
    ZUBLIB_Log(LOG_WARNING, "Unit(4.r862): to the %s\nlog", "node's");
  }
  // ZUB_ROOT is restored once the scope above ends, so this line must not reach the socket; the
  // second recv checks that.
  ZUBLIB_Log(LOG_WARNING, "Unit(5.r862): without the root: not there");
  char buf[512];
  // MSG_DONTWAIT returns at once, so the datagram from the scoped call must already be queued. It
  // has the form <facility|priority>program[pid]: text, with the inner line feed escaped.
  ssize_t n = recv(fd, buf, sizeof buf - 1, MSG_DONTWAIT);
  ASSERT_GT(n, 0) << strerror(errno);
  buf[n] = 0;
  EXPECT_EQ(std::string(buf), "<" + std::to_string(LOG_USER | LOG_WARNING) + ">" + program_invocation_short_name + "[" +
                                  std::to_string(getpid()) + "]: Unit(4.r862): to the node's\\nlog");
  EXPECT_LT(recv(fd, buf, sizeof buf, MSG_DONTWAIT), 0) << "one line, one datagram";
  close(fd);
}
