// The settings read from the cluster object of the directory stand-in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "core/enginesleep.h"
#include "settingsdoc.h"
#include "core/shutdownflag.h"
#include "zub/zubcodec.h"
#include "zub/zubproc.h"
#include "zubdir/zubdir.h"
#include "zubeng/registration.h"
#include "zubeng/settings.h"
#include "zubtest/zubtest.h"

namespace {

std::string Base64(const std::string& text) {
  CBase64Codec codec;
  EXPECT_TRUE(codec.Encode(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
  return std::string(reinterpret_cast<const char*>(codec.GetData()), codec.GetDataLength());
}

using settingstest::Document;

class SettingsDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.Running());
    root.MakeDirs("/etc/opt/tarvex/zub");
    root.MakeDirs("/tmp");
    clusterDN = dir.Get("ZUBDIR_CLUSTER_DN");
    g_strClusterDN.Set(CDsmlString(clusterDN.c_str()));
  }
  void TearDown() override {
    ZubEng::SetSleepFunction(nullptr);
    g_strClusterDN.Clear();
  }
  bool SetSettings(const std::string& value) {
    return dir.Apply("dn: " + clusterDN + "\nchangetype: modify\nreplace: vEKZUBSettings\nvEKZUBSettings:: " +
                     Base64(value) + "\n");
  }
  std::string File() const { return zubtest::ReadFile(root / ZUBENG_SETTINGS_FILE); }

  zubtest::TempRoot root;
  zubdir::DirectoryServer dir;
  std::string clusterDN;
};

// The gateway is not installed yet: three reads fail, three waits, then the
// cluster object without a settings value gives the defaults.
TEST_F(SettingsDirectoryTest, WaitsForTheDirectoryThenWritesTheDefaults) {
  int sleeps = 0;
  ZubEng::SetSleepFunction([&](unsigned seconds) {
    if (++sleeps == 3) {
      EXPECT_TRUE(dir.InstallGateway(root.path()));
    }
    return seconds;
  });
  zubtest::LogCapture log;
  ASSERT_EQ(g_cxSettings.ReadConfig(), 0);
  EXPECT_EQ(sleeps, 3);
  int waiting = 0;
  for (const auto& l : log.lines()) {
    waiting += l.text == "Settings(186.r862): Waiting for LDAP to initialize...";
    EXPECT_NE(l.priority, LOG_CRIT) << l.text;
  }
  EXPECT_EQ(waiting, 3);
  EXPECT_EQ(File(), Document());
}

TEST_F(SettingsDirectoryTest, ValuesFromTheClusterObject) {
  ASSERT_TRUE(dir.InstallGateway(root.path()));
  struct Case {
    const char* value;
    std::map<std::string, std::string> changes;
  };
  const Case cases[] = {
      // Another element is ignored; an empty element stores the empty value;
      // CDATA is unwrapped.
      {"<zubSettings><cimSendTimeout>30</cimSendTimeout><bogus>1</bogus>"
       "<adminGroupName></adminGroupName>"
       "<ipcResponseTimeout><![CDATA[60]]></ipcResponseTimeout></zubSettings>",
       {{"cimSendTimeout", "30"}, {"adminGroupName", ""}, {"ipcResponseTimeout", "60"}}},
      // Any order, whitespace between elements; a value with markup is
      // escaped in the file.
      {"<zubSettings>\n <resourceOnlineTimeout>600</resourceOnlineTimeout>\n"
       " <adminGroupName><![CDATA[ops&<admins>]]></adminGroupName>\n</zubSettings>",
       {{"resourceOnlineTimeout", "600"}, {"adminGroupName", "ops&amp;&lt;admins&gt;"}}},
      // Values are XML text: references are resolved on the way in and
      // written again once, CDATA is taken as it is.
      {"<zubSettings><adminGroupName>a&amp;b&lt;c&#62;</adminGroupName>"
       "<cimSendTimeout><![CDATA[&amp;]]></cimSendTimeout></zubSettings>",
       {{"adminGroupName", "a&amp;b&lt;c&gt;"}, {"cimSendTimeout", "&amp;amp;"}}},
      // The whole document in a CDATA wrapper, as the engine stores its own.
      {"<![CDATA[<zubSettings><cimSendTimeout>31</cimSendTimeout></zubSettings>]]>",
       {{"cimSendTimeout", "31"}}},
      // No settings element: the defaults (also after values were read).
      {"<other><cimSendTimeout>1</cimSendTimeout></other>", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ASSERT_TRUE(SetSettings(c.value));
    EXPECT_EQ(g_cxSettings.ReadConfig(), 0);
    EXPECT_EQ(File(), Document(c.changes));
    // The other programs read every value as the engine holds it.
    for (const char* key : {"adminGroupName", "cimSendTimeout"}) {
      char* value = nullptr;
      ASSERT_EQ(ZUBLIB_GetStringSetting(key, &value), 0u) << key;
      EXPECT_STREQ(value, g_cxSettings.GetStringSetting(key)) << key;
      std::free(value);
    }
  }
  EXPECT_STREQ(g_cxSettings.GetStringSetting("cimSendTimeout"), "15");
}

// An object that does not exist is a failed read like any other: the budget
// runs out and nothing is written.
TEST_F(SettingsDirectoryTest, MissingClusterObject) {
  ASSERT_TRUE(dir.InstallGateway(root.path()));
  g_strClusterDN.Set(CDsmlString(("cn=nosuch," + clusterDN).c_str()));
  int sleeps = 0;
  ZubEng::SetSleepFunction([&](unsigned seconds) {
    ++sleeps;
    return 100u;
  });
  EXPECT_EQ(g_cxSettings.ReadConfig(), 1010);
  EXPECT_EQ(sleeps, 3);
  EXPECT_EQ(File(), "");
}

}  // namespace
