// afsctl on a node without a mount: it serves the control files itself.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "afstesting.h"

namespace {

using namespace afstest;
using zubtest::RunProgram;
using zubtest::XRun;

// Each test gets a fresh temporary root holding six definition or plain files under
// /admin/Tarvex/Cluster. Ctl runs afsctl with the test library directory on LD_LIBRARY_PATH.
class AfsCtl : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = root_.MakeDirs("/admin/Tarvex/Cluster");
    ASSERT_TRUE(PutFile(dir_ + "/Echo.cmd", CommandDefinition("AfsTestWrite", kLib, "Manage")));
    ASSERT_TRUE(PutFile(dir_ + "/Fail.cmd", CommandDefinition("AfsTestFailingWrite", kLib, "")));
    ASSERT_TRUE(PutFile(dir_ + "/Info.xml", ReadOnlyDefinition("AfsTestRead", kLib, "Readme")));
    ASSERT_TRUE(PutFile(dir_ + "/Plain.txt", "just text\n"));
    // Names a library that does not exist, so resolving its handler fails with a load error.
    ASSERT_TRUE(PutFile(dir_ + "/Lost.cmd", CommandDefinition("AfsTestWrite", "libnowhere.so", "")));
    // Anyone could have written this one.
    ASSERT_TRUE(PutFile(dir_ + "/Open.cmd", CommandDefinition("AfsTestWrite", kLib, "")));
    // World-writable, this definition is expected to be refused as a control file in the argument
    // cases below.
    ASSERT_EQ(chmod((dir_ + "/Open.cmd").c_str(), 0666), 0);
  }
  XRun Ctl(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {Bin("afsctl")};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv, {"LD_LIBRARY_PATH=" + LibDir()});
  }
  zubtest::TempRoot root_;
  std::string dir_;
};

TEST_F(AfsCtl, ServesControlFilesWithoutMount) {
  XRun r = Ctl({"request", "/admin/Tarvex/Cluster/Echo.cmd", "<zubRequest/>"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, WriteReply("Manage", "<zubRequest/>"));

  r = Ctl({"read", "/admin/Tarvex/Cluster/Info.xml"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The expected line carries the parameter Readme with its length 6 and used=0 as the read
  // handler saw them.
  EXPECT_EQ(r.out, "read plen=6 param=[Readme] used=0\n");

  // A file that is not a control file is read as its plain content.
  r = Ctl({"read", "/admin/Tarvex/Cluster/Plain.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "just text\n");

  // A failing handler's partial reply is shown, and the failure reported.
  r = Ctl({"request", "/admin/Tarvex/Cluster/Fail.cmd", "x"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "partial");
  EXPECT_NE(r.err.find("returned 1000"), std::string::npos) << r.err;
}

TEST_F(AfsCtl, BadArgumentsGiveClearErrors) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  // Status 2 goes with argument errors and 1 with problems of the named file. A prefix match like
  // /administrator and a path that climbs out with .. both count as outside /admin.
  const std::vector<Case> cases = {
      {{}, 2, "no command given"},
      {{"frobnicate", "/admin/x"}, 2, "unknown command: frobnicate"},
      {{"request", "/admin/Tarvex/Cluster/Echo.cmd"}, 2, "request takes PATH and TEXT"},
      {{"read"}, 2, "read takes PATH"},
      {{"read", "/etc/passwd"}, 2, "PATH must be a path under /admin"},
      {{"read", "/administrator"}, 2, "PATH must be a path under /admin"},
      {{"read", "/admin/../etc/passwd"}, 2, "PATH must be a path under /admin"},
      {{"request", "/admin/Tarvex/Cluster/None.cmd", "x"}, 1, "No such file or directory"},
      {{"request", "/admin/Tarvex/Cluster/Plain.txt", "x"}, 1, "is not a control file"},
      {{"request", "/admin/Tarvex/Cluster/Open.cmd", "x"}, 1, "is not a control file"},
      {{"request", "/admin/Tarvex/Cluster/Info.xml", "x"}, 1, "is a read-only control file"},
      {{"request", "/admin/Tarvex/Cluster/Lost.cmd", "x"}, 1, "cannot load libnowhere.so"},
      {{"read", "/admin/Tarvex"}, 1, "not a file"},
  };
  for (const auto& c : cases) {
    XRun r = Ctl(c.args);
    // Labels each failure with the command and path, or (none) for the empty argument list.
    std::string label = c.args.empty() ? "(none)" : c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : "");
    EXPECT_EQ(r.status, c.status) << label;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << label << ": " << r.err;
    // Errors leave stdout empty; the expected message is looked for in stderr.
    EXPECT_EQ(r.out, "") << label;
  }
}

}  // namespace
