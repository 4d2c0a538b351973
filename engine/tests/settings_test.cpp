// The settings object, the settings file and the wait for the directory (here
// one that never answers: no gateway is installed).
#include "zubeng/settings.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "settings/enginesettings.h"
#include "core/enginesleep.h"
#include "settingsdoc.h"
#include "core/shutdownflag.h"
#include "zub/zubproc.h"
#include "zubeng/registration.h"
#include "zubtest/zubtest.h"

namespace {

using settingstest::Document;

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root.MakeDirs("/etc/opt/tarvex/zub");
    root.MakeDirs("/tmp");
    g_cxSettings.Deinit();
    g_cxSettings.Init();
  }
  void TearDown() override {
    ZubEng::SetSleepFunction(nullptr);
    ZubEng::ClearShutdownRequest();
    g_strClusterDN.Clear();
  }
  std::string File() const { return zubtest::ReadFile(root / ZUBENG_SETTINGS_FILE); }
  mode_t Mode() const {
    struct stat st {};
    if (stat((root / ZUBENG_SETTINGS_FILE).c_str(), &st) != 0) return 07777;
    return st.st_mode & 07777;
  }
  // What the other programs read back through the base library.
  static void ExpectReadBack(uint32_t cimSendTimeout, const char* adminGroupName) {
    uint32_t number = 0;
    EXPECT_EQ(ZUBLIB_GetUInt32Setting("cimSendTimeout", &number), 0u);
    EXPECT_EQ(number, cimSendTimeout);
    char* text = nullptr;
    EXPECT_EQ(ZUBLIB_GetStringSetting("adminGroupName", &text), 0u);
    EXPECT_STREQ(text, adminGroupName);
    std::free(text);
  }
  // Entries of the settings folder besides the settings file.
  int OtherFiles() const {
    std::string dir = root / "/etc/opt/tarvex/zub";
    int n = 0;
    DIR* d = opendir(dir.c_str());
    if (!d) return -1;
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != ".." && name != "zubsettings.xml") ++n;
    }
    closedir(d);
    return n;
  }

  zubtest::TempRoot root;
};

TEST_F(SettingsTest, MapDefaultsLookupsAndDump) {
  EXPECT_STREQ(g_cxSettings.GetStringSetting("adminGroupName"), "zubgroup");
  EXPECT_EQ(g_cxSettings.GetUInt32Setting("maximumPriorityThreads"), 20u);

  struct Case {
    const char* text;
    unsigned number;
  };
  const Case numbers[] = {{"abc", 0}, {"12abc", 12}, {"", 0}, {" 7", 7}, {"4294967295", 4294967295u}};
  for (const Case& c : numbers) {
    g_cxSettings.SetStringSetting("cimSendTimeout", c.text);
    EXPECT_EQ(g_cxSettings.GetUInt32Setting("cimSendTimeout"), c.number) << c.text;
  }

  // An unknown key is added empty and stays through Init; Init restores the
  // table's keys; Deinit empties everything.
  EXPECT_STREQ(g_cxSettings.GetStringSetting("noSuchKey"), "");
  g_cxSettings.SetStringSetting("noSuchKey", "kept");
  g_cxSettings.Init();
  EXPECT_STREQ(g_cxSettings.GetStringSetting("cimSendTimeout"), "15");
  EXPECT_STREQ(g_cxSettings.GetStringSetting("noSuchKey"), "kept");

  zubtest::LogCapture log;
  g_cxSettings.Dump(nullptr);
  auto lines = log.lines();
  ASSERT_EQ(lines.size(), 17u);
  EXPECT_EQ(lines[0].text, "Settings(376.r862): adminGroupName: zubgroup\n");
  EXPECT_EQ(lines[16].text, "Settings(376.r862): scanForNewDevicesDelay: 5\n");
  EXPECT_EQ(lines[0].priority, LOG_INFO);

  g_cxSettings.Deinit();
  log.Clear();
  g_cxSettings.Dump(nullptr);
  EXPECT_TRUE(log.lines().empty());
  EXPECT_STREQ(g_cxSettings.GetStringSetting("adminGroupName"), "");
}

// The work queue's reader sees the settings object; a test override wins.
TEST_F(SettingsTest, EngineReaderFollowsTheSettingsObject) {
  g_cxSettings.SetStringSetting("initialNormalThreads", "7");
  EXPECT_EQ(ZubEng::GetSetting("initialNormalThreads"), "7");
  ZubEng::SetSetting("initialNormalThreads", "1");
  EXPECT_EQ(ZubEng::GetSetting("initialNormalThreads"), "1");
  ZubEng::SetSetting("initialNormalThreads", nullptr);
  EXPECT_EQ(ZubEng::GetSetting("initialNormalThreads"), "7");
}

TEST_F(SettingsTest, FileBytesAndModeWhateverTheUmask) {
  for (mode_t mask : {0000, 0022, 0277, 0777}) {
    SCOPED_TRACE(mask);
    mode_t old = umask(mask);
    g_cxSettings.DumpToFile();
    umask(old);
    EXPECT_EQ(File(), Document());
    EXPECT_EQ(Mode(), 0444);
  }
  g_cxSettings.SetStringSetting("cimSendTimeout", "30");
  g_cxSettings.SetStringSetting("adminGroupName", "");
  g_cxSettings.DumpToFile();
  std::string expected = Document({{"cimSendTimeout", "30"}});
  expected.replace(expected.find("zubgroup"), 8, "");
  EXPECT_EQ(File(), expected);
  EXPECT_EQ(OtherFiles(), 0);

  ExpectReadBack(30, "");
}

// A value cannot end its element or smuggle in another key, and reads back
// unchanged.
TEST_F(SettingsTest, ValuesAreEscaped) {
  g_cxSettings.SetStringSetting("adminGroupName",
                                "a&b</adminGroupName><cimSendTimeout>1</cimSendTimeout>");
  g_cxSettings.DumpToFile();
  EXPECT_EQ(File(), Document({{"adminGroupName",
                               "a&amp;b&lt;/adminGroupName&gt;&lt;cimSendTimeout&gt;1&lt;/"
                               "cimSendTimeout&gt;"}}));
  // The timeout keeps its default, and the value reads back as it was.
  ExpectReadBack(15, "a&b</adminGroupName><cimSendTimeout>1</cimSendTimeout>");
}

// Readers open the file at any moment: a rewrite never leaves it missing or
// half written.
TEST_F(SettingsTest, ReadersNeverSeeTheFileMissing) {
  g_cxSettings.DumpToFile();
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0}, reads{0};
  std::thread reader([&] {
    while (!stop.load()) {
      uint32_t value = 0;
      if (ZUBLIB_GetUInt32Setting("scanForNewDevicesDelay", &value) != 0 || value != 5) ++failures;
      ++reads;
    }
  });
  for (int i = 0; i < 100; ++i) g_cxSettings.DumpToFile();
  while (reads.load() < 50) std::this_thread::yield();
  stop = true;
  reader.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(OtherFiles(), 0);
}

TEST_F(SettingsTest, FailedWritesAreLoggedAndLeaveNothingBehind) {
  // No folder for the file.
  {
    zubtest::TempRoot bare;
    zubtest::LogCapture log;
    g_cxSettings.DumpToFile();
    EXPECT_TRUE(log.Contains("Settings(336.r862): Cannot create the settings file "));
  }
  // A write that fails half-way (the file size limit) leaves the previous
  // file as it was.
  g_cxSettings.DumpToFile();
  g_cxSettings.SetStringSetting("cimSendTimeout", "30");
  {
    zubtest::LogCapture log;
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit small = old;
    small.rlim_cur = 100;
    sighandler_t oldHandler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    g_cxSettings.DumpToFile();
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(log.Contains("Settings(354.r862):"));
    EXPECT_TRUE(log.Contains("Settings(358.r862): The settings file "));
    EXPECT_EQ(File(), Document());
    EXPECT_EQ(OtherFiles(), 0);
  }
  // A folder where the file belongs cannot be replaced: the temporary file
  // goes again.
  std::string path = root / ZUBENG_SETTINGS_FILE;
  ASSERT_EQ(unlink(path.c_str()), 0);
  ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((path + "/x").c_str(), 0755), 0);
  zubtest::LogCapture log;
  g_cxSettings.DumpToFile();
  EXPECT_TRUE(log.Contains("Settings(361.r862): Cannot replace the settings file "));
  EXPECT_EQ(OtherFiles(), 0);
}

// No gateway answers: the read fails at once each time, and the budget of 300
// seconds allows 30 waits of 10 seconds.
TEST_F(SettingsTest, DirectoryThatNeverAnswersUsesUpTheBudget) {
  g_strClusterDN.Set("cn=clusA,ou=kestin,o=tarvex");
  int sleeps = 0;
  ZubEng::SetSleepFunction([&](unsigned seconds) {
    EXPECT_EQ(seconds, 10u);
    ++sleeps;
    return seconds;
  });
  zubtest::LogCapture log;
  EXPECT_EQ(g_cxSettings.ReadConfig(), 1010);
  EXPECT_EQ(sleeps, 30);
  auto lines = log.lines();
  int waiting = 0;
  for (const auto& l : lines) waiting += l.text == "Settings(186.r862): Waiting for LDAP to initialize...";
  EXPECT_EQ(waiting, 30);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().text, "Settings(192.r862): Could not read settings from LDAP.");
  EXPECT_EQ(lines.back().priority, LOG_CRIT);
  EXPECT_EQ(File(), "");  // nothing written
}

// Only the seconds actually slept count, and a shutdown ends the wait.
TEST_F(SettingsTest, ShortSleepsAndShutdownDuringTheWait) {
  g_strClusterDN.Set("cn=clusA");
  int sleeps = 0;
  ZubEng::SetSleepFunction([&](unsigned) {
    if (++sleeps == 45) ZubEng::RequestShutdown();
    return 5u;  // every sleep cut short by half
  });
  zubtest::LogCapture log;
  EXPECT_EQ(g_cxSettings.ReadConfig(), 1010);
  EXPECT_EQ(sleeps, 45);
  EXPECT_TRUE(log.Contains("Settings(192.r862): Could not read settings from LDAP."));
}

}  // namespace
