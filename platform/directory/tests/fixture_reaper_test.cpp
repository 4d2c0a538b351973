// The directory fixture in a test process that is killed outright: neither
// its slapd nor its folder may outlive the test.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "zubdir/zubdir.h"
#include "zubtest/zubreaper.h"
#include "zubtest/zubtest.h"

namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The test process killed with its process tree (ctest at a time limit; the
// subreaper fixture has slapd below it) or with its process group (slapd
// detached into a session of its own): both leave nothing behind.
TEST(DirectoryServer, KilledTestLeavesNeitherServerNorFolder) {
  struct Case {
    const char* how;
    bool tree;
  };
  for (const Case& c : {Case{"process tree", true}, Case{"process group", false}}) {
    SCOPED_TRACE(c.how);
    std::string said;
    const pid_t test = zubtest::StartTestProcess(
        [](const std::function<void(const std::string&)>& tell) {
          zubdir::DirectoryServer dir;
          tell(dir.Running() ? dir.Folder() + " " + dir.Get("ZUBDIR_PID") : std::string());
        },
        &said);
    ASSERT_GT(test, 0);
    std::istringstream words(said);
    std::string folder;
    pid_t slapd = 0;
    words >> folder >> slapd;
    const bool started = slapd > 0 && zubtest::RunsWith(slapd, folder) && Exists(folder);
    const int status = zubtest::KillTestProcess(test, c.tree);
    ASSERT_TRUE(started) << "the fixture did not start: " << said;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    // Far bound: the watcher's clean-up is a Python start and slapd's end.
    EXPECT_TRUE(zubtest::WaitFor([&] { return !zubtest::RunsWith(slapd, folder); }, 120000)) << "slapd " << slapd << " runs";
    EXPECT_TRUE(zubtest::WaitFor([&] { return !Exists(folder); }, 120000)) << folder << " is left";
  }
}

}  // namespace
