// Registration of the control files into a private installation root, and
// the two read-only files' texts.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "zub/zubvfs.h"
#include "zub/zubxml.h"
#include "zubtest/zubipckey.h"
#include "zubtest/zubtest.h"

namespace {

const char kDir[] = "/admin/Tarvex/Cluster";

// Each call rewrites the settings file from scratch under the temporary root.
void WriteSettings(const zubtest::TempRoot& root, const std::string& document) {
  std::ofstream(root.MakeDirs("/etc/opt/tarvex/zub") + "/zubsettings.xml") << document;
}

// The definition expected for a command file: a write function in the IPC shim library, with the
// given text (Config or Manage) inside the write function.
std::string Command(const char* text) {
  return std::string("<virtualIO><define/></virtualIO><transform><datastream name=\"command\"><function>"
                     "<writefunc symtype=\"user\" symname=\"ZUBVFS_IpcHandler\" library=\"libzubvfs_ipcshim.so\">") +
         text + "</writefunc></function></datastream></transform>";
}

// The definition expected for a read-only file: the named read function in the main library.
std::string ReadOnly(const char* function) {
  return std::string("<virtualIO><define/></virtualIO><transform><datastream><function><readfunc symtype=\"user\" "
                     "symname=\"") +
         function + "\" library=\"libzubvfs.so\"></readfunc></function></datastream></transform>";
}

TEST(ControlFileRegistration, WritesFourDefinitionsWithGroupAndModeThenRemovesThem) {
  zubtest::TempRoot root;
  WriteSettings(root, zubtest::AdminGroupSettings());
  // Present directories and stale files are fine: everything is rewritten.
  std::ofstream(root.MakeDirs(kDir) + "/ZUB.xml") << "stale";
  // The umask is set to 022 before registration. Reading it back must give 007, which shows
  // registration leaves a umask of 007 in place.
  mode_t old = umask(022);
  ASSERT_EQ(ZUBVFS_RegisterVfsHandler(), 1);
  EXPECT_EQ(umask(old), 007u);

  const struct {
    const char* file;
    std::string definition;
  } files[] = {
      {"ZUB_Config.cmd", Command("Config")},
      {"ZUB_Manage.cmd", Command("Manage")},
      {"ZUB_Readme.txt", ReadOnly("ZUBVFS_ReadmeHandler")},
      {"ZUB.xml", ReadOnly("ZUBVFS_VersionHandler")},
  };
  for (const auto& f : files) {
    const std::string path = root / kDir + std::string("/") + f.file;
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0) << f.file;
    // Permission bits only: read and write for owner and group, nothing for others.
    EXPECT_EQ(st.st_mode & 07777, 0660u) << f.file;
    EXPECT_EQ(st.st_gid, getgid()) << f.file;
    EXPECT_EQ(st.st_uid, getuid()) << f.file;
    EXPECT_EQ(zubtest::ReadFile(path), f.definition) << f.file;
  }
  struct stat dir;
  ASSERT_EQ(stat((root / kDir).c_str(), &dir), 0);

  // Unregistration goes up while the folders are empty; "/admin" holds
  // another file here, so it stays.
  std::ofstream(root / "/admin/other") << "x";
  // Removes the definitions and each emptied folder upward. It stops at /admin, which still holds
  // the other file.
  EXPECT_EQ(ZUBVFS_UnregisterVfsHandler(), 1);
  EXPECT_NE(access((root / "/admin/Tarvex").c_str(), F_OK), 0);
  EXPECT_EQ(access((root / "/admin/other").c_str(), F_OK), 0);
  // A folder that holds something stops it at once.
  std::ofstream(root.MakeDirs(kDir) + "/keep") << "x";
  // The keep file stops removal at the Cluster folder, yet the call still reports 1.
  EXPECT_EQ(ZUBVFS_UnregisterVfsHandler(), 1);
  EXPECT_EQ(access((root / kDir + std::string("/keep")).c_str(), F_OK), 0);
}

TEST(ControlFileRegistration, UnknownGroupFailsAfterTheFirstUnlink) {
  zubtest::TempRoot root;
  WriteSettings(root, "<zubSettings><adminGroupName>no-such-group-zub</adminGroupName></zubSettings>");
  const std::string first = root.MakeDirs(kDir) + "/ZUB_Config.cmd";
  const std::string second = root / kDir + std::string("/ZUB_Manage.cmd");
  std::ofstream(first) << "old";
  std::ofstream(second) << "old";
  zubtest::LogCapture log;
  // The first definition is already deleted when the unknown group fails registration, so the
  // second file keeps its old text.
  EXPECT_EQ(ZUBVFS_RegisterVfsHandler(), 0);
  EXPECT_TRUE(log.Contains("VfsLib(277.r862): Problem retrieving information for group: no-such-group-zub"));
  EXPECT_TRUE(log.Contains("VfsLib(278.r862): Please make sure Ixo-enabled group 'no-such-group-zub' exists."));
  EXPECT_NE(access(first.c_str(), F_OK), 0);
  EXPECT_EQ(zubtest::ReadFile(second), "old");
}

TEST(ControlFileRegistration, MissingSettingsAreLogged) {
  zubtest::TempRoot root;
  zubtest::LogCapture log;
  // With no settings file at all, registration fails and logs the settings problem.
  EXPECT_EQ(ZUBVFS_RegisterVfsHandler(), 0);
  EXPECT_TRUE(log.Contains("VfsLib(269.r862): Problem retrieving administrative group name from settings: "));
}

TEST(ControlFileRegistration, ReadOnlyFilesAnswerTheirTexts) {
  AfsResult result;
  std::memset(&result, 0, sizeof result);
  EXPECT_EQ(ZUBVFS_VersionHandler(0, nullptr, &result), 0);
  EXPECT_EQ(std::string(result.text, result.used),
            "<zubReply><module><build>862</build><version>2.6.2</version></module></zubReply>");
  // Reset between the two handlers; the readme check expects the text to begin at offset 0.
  AFS_ResetResult(&result);
  EXPECT_EQ(ZUBVFS_ReadmeHandler(0, nullptr, &result), 0);
  std::string readme(result.text, result.used);
  EXPECT_EQ(readme.rfind("Tarvex Farwatch Cluster (ZUB) Virtual File Interface\n\nThis directory", 0), 0u);
  EXPECT_NE(readme.find("\nZUB.xml: Returns the version and build number of the ZUB.\n"), std::string::npos);
  free(result.text);
}

}  // namespace
