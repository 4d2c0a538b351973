// Cache refresh across nodes, without a cluster: the command texts and node
// masks of announcements, the names that may not go on a command line, and
// the limits of a refresh announced to this node. The work queue is never
// started here, so queued items wait in it, where its dump shows them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "status/refreshcommand.h"
#include "zub/zuberror.h"
#include "zubeng/refresh.h"
#include "zubeng/registration.h"
#include "zubeng/workqueue.h"
#include "zubtest/zubtest.h"

namespace {

// The dump lines of the queued items of one class.
std::vector<std::string> QueuedDumps(zubtest::LogCapture& log, const std::string& name,
                                     const std::string& prefix) {
  log.Clear();
  g_cxWorkQueue.Dump(nullptr);
  std::vector<std::string> out;
  bool inItem = false;
  for (const auto& l : log.lines()) {
    if (l.text.find("Dump of object \"") != std::string::npos)
      inItem = l.text.find("\"" + name + "\"") != std::string::npos;
    else if (inItem && l.text.compare(0, prefix.size(), prefix) == 0)
      out.push_back(l.text);
  }
  return out;
}

TEST(RefreshCommand, TextsForEveryCase) {
  struct Case {
    int cluster;
    uint32_t clusterRevision;
    const char* resource;
    uint32_t resourceRevision;
    const char* text;
  } cases[] = {
      {0, 0, nullptr, 0, "cluster refresh "},
      {0, 9, "", 4, "cluster refresh "},
      {1, 7, nullptr, 0, "cluster refresh -p 7 "},
      {1, 0xFFFFFFFFu, nullptr, 0, "cluster refresh -p -1 "},
      {1, 0, nullptr, 0, "cluster refresh -p 0 "},
      {0, 0, "*", 5, "cluster refresh -r"},
      {0, 0, "POOL1_SERVER", 12, "cluster refresh -r POOL1_SERVER.12"},
      {2, 3, "vol.a-b_1", 0xFFFFFFFEu, "cluster refresh -p 3 -r vol.a-b_1.-2"},
      {1, 0xFFFFFFFFu, "*", 0, "cluster refresh -p -1 -r"},
  };
  for (const Case& c : cases) {
    char line[ZubEng::kRefreshCommandSize];
    ASSERT_TRUE(ZubEng::FormatRefreshCommand(c.cluster, c.clusterRevision, c.resource,
                                             c.resourceRevision, line, sizeof line));
    EXPECT_STREQ(line, c.text);
  }
  // The longest name with the longest numbers still fits.
  const std::string name(128, 'R');
  char line[ZubEng::kRefreshCommandSize];
  ASSERT_TRUE(ZubEng::FormatRefreshCommand(1, 0x80000000u, name.c_str(), 0x80000000u, line,
                                           sizeof line));
  EXPECT_EQ(std::string(line), "cluster refresh -p -2147483648 -r " + name + ".-2147483648");
}

TEST(RefreshCommand, MaskHoldsEveryOtherNode) {
  EXPECT_EQ(ZubEng::RefreshNodeMask(0), 0xFFFFFFFEu);
  EXPECT_EQ(ZubEng::RefreshNodeMask(5), 0xFFFFFFDFu);
  EXPECT_EQ(ZubEng::RefreshNodeMask(31), 0x7FFFFFFFu);
}

// A name that is anything but letters, digits, '_', '-' and '.' (or longer
// than a name can be) is refused and logged, and nothing is queued; "*",
// no name and plain names queue their announcement.
TEST(RefreshCacheOnAllNodes, NamesThatMayNotGoOnACommandLineQueueNothing) {
  zubtest::LogCapture log;
  const std::string overlong(129, 'a');
  for (const char* bad : {"two words", "a;reboot", "$(id)", "`id`", "x\ny", "it's", "a\"b",
                          "R\\1", "tab\there", "\xC3\xA4", "-p 5 -r", overlong.c_str()}) {
    log.Clear();
    EXPECT_EQ(ZUBENG_RefreshCacheOnAllNodes(0, 0, bad, 3), uint32_t{ERR_INVALID_PARAMETER}) << bad;
    EXPECT_TRUE(log.Contains("RefreshCacheWork(121.r862): Resource name not usable in a refresh command"))
        << bad;
    for (const auto& l : log.lines())
      EXPECT_EQ(l.text.find('\n'), std::string::npos) << "the name goes into the log escaped";
  }
  EXPECT_TRUE(QueuedDumps(log, "CRefreshCacheWork", "RefreshCacheWork(").empty());

  const std::string longest(128, 'b');
  EXPECT_EQ(ZUBENG_RefreshCacheOnAllNodes(0, 0, "POOL1_SERVER", 12), 0u);
  EXPECT_EQ(ZUBENG_RefreshCacheOnAllNodes(1, 0xFFFFFFFFu, nullptr, 0), 0u);
  EXPECT_EQ(ZUBENG_RefreshCacheOnAllNodes(0, 0, "*", 0), 0u);
  EXPECT_EQ(ZUBENG_RefreshCacheOnAllNodes(0, 0, longest.c_str(), 1), 0u);
  std::vector<std::string> items = QueuedDumps(log, "CRefreshCacheWork", "RefreshCacheWork(17");
  EXPECT_EQ(items, (std::vector<std::string>{
                       "RefreshCacheWork(173.r862): Refresh Cluster: 0, Cluster Revision: 0\n",
                       "RefreshCacheWork(178.r862): Resource: POOL1_SERVER, Resource Revision: 12\n",
                       "RefreshCacheWork(173.r862): Refresh Cluster: 1, Cluster Revision: 4294967295\n",
                       "RefreshCacheWork(178.r862): Resource: , Resource Revision: 0\n",
                       "RefreshCacheWork(173.r862): Refresh Cluster: 0, Cluster Revision: 0\n",
                       "RefreshCacheWork(178.r862): Resource: *, Resource Revision: 0\n",
                       "RefreshCacheWork(173.r862): Refresh Cluster: 0, Cluster Revision: 0\n",
                       "RefreshCacheWork(178.r862): Resource: " + longest + ", Resource Revision: 1\n",
                   }));
}

// A refresh announced to a node that is not a member, or for a name longer
// than 128 characters, queues nothing.
TEST(RefreshLocalCache, NonMemberAndOverlongNameQueueNothing) {
  zubtest::LogCapture log;
  const std::string longest(128, 'c'), overlong(129, 'c');
  g_bMember.store(0);
  EXPECT_EQ(ZUBENG_RefreshLocalCache(1, 2, "R1", 3), uint32_t{ERR_NOT_MEMBER});
  g_bMember.store(1);
  EXPECT_EQ(ZUBENG_RefreshLocalCache(0, 0, overlong.c_str(), 3), uint32_t{ERR_INVALID_PARAMETER});
  EXPECT_TRUE(QueuedDumps(log, "CLocalRefreshWork", "LocalRefreshWork(").empty());

  EXPECT_EQ(ZUBENG_RefreshLocalCache(0, 0, longest.c_str(), 3), 0u);
  EXPECT_EQ(ZUBENG_RefreshLocalCache(1, -1, nullptr, 0), 0u);
  EXPECT_EQ(QueuedDumps(log, "CLocalRefreshWork", "LocalRefreshWork(120.r862)"),
            (std::vector<std::string>(2, "LocalRefreshWork(120.r862): Priority: 75\n")));
  g_bMember.store(0);
}

}  // namespace
