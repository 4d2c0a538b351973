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
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t test = fork();
    ASSERT_GE(test, 0);
    if (test == 0) {
      setpgid(0, 0);
      close(ready[0]);
      zubdir::DirectoryServer dir;
      const std::string said = dir.Running() ? dir.Folder() + " " + dir.Get("ZUBDIR_PID") + "\n" : "\n";
      if (write(ready[1], said.data(), said.size()) != static_cast<ssize_t>(said.size())) _exit(1);
      pause();
      _exit(0);
    }
    close(ready[1]);
    std::string said;
    char ch;
    while (said.find('\n') == std::string::npos && read(ready[0], &ch, 1) == 1) said += ch;
    close(ready[0]);
    std::istringstream words(said);
    std::string folder;
    pid_t slapd = 0;
    words >> folder >> slapd;
    const bool started = slapd > 0 && zubtest::RunsWith(slapd, folder) && Exists(folder);
    if (c.tree) zubtest::KillTree(test);
    else kill(-test, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(test, &status, 0), test);
    ASSERT_TRUE(started) << "the fixture did not start: " << said;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    // Far bound: the watcher's clean-up is a Python start and slapd's end.
    EXPECT_TRUE(zubtest::WaitFor([&] { return !zubtest::RunsWith(slapd, folder); }, 120000)) << "slapd " << slapd << " runs";
    EXPECT_TRUE(zubtest::WaitFor([&] { return !Exists(folder); }, 120000)) << folder << " is left";
  }
}

}  // namespace
