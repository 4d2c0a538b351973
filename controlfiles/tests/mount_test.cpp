// The control files through a node's mounted administration file system,
// with no daemon running: the read-only files answer from the library
// inside the file system, the command files with the transport's code.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "afs/afsmounttest.h"
#include "zub/zubvfs.h"
#include "zubtest/zubipckey.h"
#include "zubtest/zubprocess.h"
#include "zubtest/zubtest.h"

namespace {

std::string Shell(const std::string& script) {
  zubtest::XRun r = zubtest::RunProgram({"/bin/sh", "-c", script});
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

TEST(ControlFileMount, ReadOnlyFilesAndTheReplyWithTheDaemonStopped) {
  AFSTEST_SKIP_WITHOUT_FUSE();
  zubtest::TempRoot root;
  std::ofstream(root.MakeDirs("/etc/opt/tarvex/zub") + "/zubsettings.xml") << zubtest::AdminGroupSettings();
  ASSERT_EQ(ZUBVFS_RegisterVfsHandler(), 1);
  {
    afstest::CMountedAdmin admin(root.path(), zubtest::BuildDir() + "/lib");
    ASSERT_TRUE(admin.mounted());
    const std::string dir = admin / "Tarvex/Cluster";
    EXPECT_EQ(Shell("cat " + dir + "/ZUB.xml"),
              "<zubReply><module><build>862</build><version>2.6.2</version></module></zubReply>");
    EXPECT_EQ(Shell("head -1 " + dir + "/ZUB_Readme.txt"), "Tarvex Farwatch Cluster (ZUB) Virtual File Interface\n");
    for (const char* file : {"ZUB_Config.cmd", "ZUB_Manage.cmd"}) {
      const std::string f = dir + "/" + file;
      EXPECT_EQ(Shell("echo '<zubRequest><zubManage><resetResources/></zubManage></zubRequest>' > " + f +
                      "; cat " + f),
                "<result value=\"1013\"><description></description></result>")
          << file;
    }
  }
  EXPECT_EQ(ZUBVFS_UnregisterVfsHandler(), 1);
  EXPECT_NE(access((root / "/admin/Tarvex").c_str(), F_OK), 0);
}

}  // namespace
