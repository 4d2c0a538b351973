#include <errno.h>
#include <gtest/gtest.h>

#include "zub/zubroot.h"
#include "zub/zublog.h"
#include "zubtest/zubtest.h"

TEST(RootPath, ResolvesUnderTheRoot) {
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
  char buf[16];
  EXPECT_EQ(ZUBLIB_RootPath("var/run", buf, sizeof buf), nullptr);
  EXPECT_EQ(ZUBLIB_RootPath("/var/run/zubd.pid", buf, sizeof buf), nullptr);  // would not fit
  EXPECT_THROW(zub::RootPath("relative"), std::invalid_argument);
}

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
