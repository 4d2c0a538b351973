/*
 * Tests the setting readers against a file that the fixture writes at ZUBLIB_SETTINGS_FILE under a
 * temporary root. Covered are string values with XML references and CDATA, numbers taken from
 * leading digits, and the results for missing keys, bad arguments, a missing file and files
 * without a usable zubSettings element. OpenDescriptors checks that failed reads leave no
 * descriptor open.
 */
#include <gtest/gtest.h>
#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "zub/zuberror.h"
#include "zub/zubproc.h"
#include "zubtest/zubtest.h"

namespace {

class Settings : public ::testing::Test {
 protected:
  // Creates the settings directory under the root, then truncates and writes body byte for byte,
  // so each call replaces the previous file.
  void Write(const std::string& body) {
    root_.MakeDirs("/etc/opt/tarvex/zub");
    std::ofstream(root_ / ZUBLIB_SETTINGS_FILE, std::ios::binary | std::ios::trunc) << body;
  }
  zubtest::TempRoot root_;
};

// The count includes "." and "..", and the directory stream's own descriptor, so only the
// difference between two counts means anything.
int OpenDescriptors() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

// The file as the engine writes it: a comment line, then one line of elements.
const char kFile[] =
    "<!-- The contents of this file are generated automatically.  Changes made to this file "
    "will not be saved. -->\n<zubSettings><g><![CDATA[<adminGroupName>evil</adminGroupName>]]></g>"
    "<adminGroupName>zubgroup</adminGroupName>"
    "<authorizationCacheTTL>12abc</authorizationCacheTTL><cimSendTimeout>-30</cimSendTimeout>"
    "<emptyKey></emptyKey><selfClosed/><ipcResponseTimeout>60</ipcResponseTimeout>"
    "<letters>abc</letters><wrapped><![CDATA[<x>&amp;]]>&amp;</wrapped>"
    "<escaped>a&amp;b&lt;c&gt;&quot;&apos;&#233;&#x41;&#0;&bogus;&amp</escaped></zubSettings>";

// Only direct children of zubSettings count. The adminGroupName inside g's CDATA is not found, and
// "admin" does not match a longer key. Character references and the five named entities are
// resolved, but &#0;, unknown names and an unterminated &amp stay literal.
TEST_F(Settings, ReadsStringsOfPresentMissingAndEmptyKeys) {
  Write(kFile);
  struct Case {
    const char* key;
    uint32_t rc;
    const char* value;
  } cases[] = {
      {"adminGroupName", 0, "zubgroup"},
      {"ipcResponseTimeout", 0, "60"},
      {"emptyKey", 0, ""},
      {"selfClosed", 0, ""},
      // values are XML text: references resolved, CDATA taken as it is
      {"wrapped", 0, "<x>&amp;&"},
      {"escaped", 0, "a&b<c>\"'\xc3\xa9" "A&#0;&bogus;&amp"},
      {"noSuchKey", ERR_NO_DATA, nullptr},
      {"admin", ERR_NO_DATA, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // Value starts as a non-NULL sentinel, so a missing key must visibly reset it to NULL.
    char* value = reinterpret_cast<char*>(1);
    EXPECT_EQ(ZUBLIB_GetStringSetting(c.key, &value), c.rc);
    if (c.value) {
      ASSERT_NE(value, nullptr);
      EXPECT_STREQ(value, c.value);
    } else {
      EXPECT_EQ(value, nullptr);
    }
    std::free(value);
  }
  char* value = nullptr;
  EXPECT_EQ(ZUBLIB_GetStringSetting(nullptr, &value), ERR_INVALID_PARAMETER);
  EXPECT_EQ(ZUBLIB_GetStringSetting("adminGroupName", nullptr), ERR_INVALID_PARAMETER);
}

// Numbers come from the leading signed digits: "12abc" gives 12, "letters" gives 0 with success,
// and "-30" gives -30. On ERR_NO_DATA the output keeps its prior 7. The UInt32 reader likewise
// leaves 300 untouched for a missing key.
TEST_F(Settings, ReadsNumbers) {
  Write(kFile);
  struct Case {
    const char* key;
    uint32_t rc;
    long number;
  } cases[] = {
      {"ipcResponseTimeout", 0, 60},
      {"authorizationCacheTTL", 0, 12},  // the leading digits
      {"letters", 0, 0},
      {"cimSendTimeout", 0, -30},
      {"emptyKey", ERR_NO_DATA, 7},  // an empty value counts as missing
      {"noSuchKey", ERR_NO_DATA, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    long number = 7;
    EXPECT_EQ(ZUBLIB_GetLongSetting(c.key, &number), c.rc);
    EXPECT_EQ(number, c.number);
  }
  uint32_t ttl = 300;
  EXPECT_EQ(ZUBLIB_GetUInt32Setting("authorizationCacheTTL", &ttl), 0u);
  EXPECT_EQ(ttl, 12u);
  ttl = 300;
  EXPECT_EQ(ZUBLIB_GetUInt32Setting("noSuchKey", &ttl), ERR_NO_DATA);
  EXPECT_EQ(ttl, 300u);
}

TEST_F(Settings, EmptyMissingOrRootlessFiles) {
  zubtest::LogCapture log;
  char* value = nullptr;
  // With no file written yet, the reader returns ERR_VFS_COMMUNICATION and logs one LOG_INFO line
  // carrying the system error text.
  EXPECT_EQ(ZUBLIB_GetStringSetting("adminGroupName", &value), ERR_VFS_COMMUNICATION);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].priority, LOG_INFO);
  EXPECT_EQ(log.lines()[0].text,
            "ZubLibErr(124.r862): ZubLib(337.r862): STD Error: ZUB=0x000003F0, STD=0x00000002, "
            "MSG=No such file or directory");

  const int before = OpenDescriptors();
  // An empty file, a foreign root element, an empty zubSettings in both forms, and a truncated
  // element each give ERR_NO_DATA with value NULL. The descriptor count afterwards must match the
  // count before.
  for (const char* body : {"", "<other><adminGroupName>x</adminGroupName></other>",
                           "<zubSettings/>", "<zubSettings></zubSettings>",
                           "<zubSettings><adminGroupName>cut"}) {
    SCOPED_TRACE(body);
    Write(body);
    EXPECT_EQ(ZUBLIB_GetStringSetting("adminGroupName", &value), ERR_NO_DATA);
    EXPECT_EQ(value, nullptr);
  }
  EXPECT_EQ(OpenDescriptors(), before);
}

}  // namespace
