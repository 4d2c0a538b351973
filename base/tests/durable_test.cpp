// Records written through a temporary file beside them: the mode whatever
// the umask, a link at the temporary name, a disk that fills up.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "zub/zubdurable.h"
#include "zubtest/zubtest.h"

namespace {

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

TEST(DurableWrite, TheModeIsExactWhateverTheUmask) {
  zubtest::TempDir dir;
  const std::string record = dir / "record";
  struct {
    mode_t umask, mode;
  } cases[] = {{0, 0600}, {077, 0644}, {0, 0444}, {022, 0600}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.umask);
    const mode_t saved = umask(c.umask);
    const bool ok = zub::WriteFileDurably(record, "one\ttwo\n", c.mode);
    umask(saved);
    ASSERT_TRUE(ok) << strerror(errno);
    EXPECT_EQ(ModeOf(record), c.mode);
    EXPECT_EQ(zubtest::ReadFile(record), "one\ttwo\n");
    EXPECT_FALSE(Exists(record + ".new"));
  }
}

TEST(DurableWrite, ALinkAtTheTemporaryNameIsNeverWrittenThrough) {
  zubtest::TempDir dir;
  const std::string record = dir / "record", victim = dir / "victim";
  zubtest::TempDir other;
  ASSERT_TRUE(zub::WriteFileDurably(victim, "victim", 0644));
  for (const std::string& target : {victim, other / "absent"}) {
    SCOPED_TRACE(target);
    ASSERT_EQ(symlink(target.c_str(), (record + ".new").c_str()), 0);
    ASSERT_TRUE(zub::WriteFileDurably(record, "new", 0600)) << strerror(errno);
    EXPECT_EQ(zubtest::ReadFile(record), "new");
    EXPECT_EQ(ModeOf(record), 0600u);
    EXPECT_EQ(zubtest::ReadFile(victim), "victim");
    EXPECT_FALSE(Exists(other / "absent"));
    EXPECT_FALSE(Exists(record + ".new"));
  }
}

// A disk that fills up part way: a file size limit makes the write fail
// after its first bytes, in a child so that the limit stays there.
TEST(DurableWrite, AFailedWriteLeavesTheOldRecord) {
  zubtest::TempDir dir;
  const std::string record = dir / "record";
  ASSERT_TRUE(zub::WriteFileDurably(record, "old", 0600));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {16, 16};
    setrlimit(RLIMIT_FSIZE, &limit);
    const bool ok = zub::WriteFileDurably(record, std::string(4096, 'x'), 0600);
    _exit(ok ? 1 : errno == EFBIG ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the write succeeded; 2: another error";
  EXPECT_EQ(zubtest::ReadFile(record), "old");
  EXPECT_FALSE(Exists(record + ".new"));

  // A missing folder and a relative path fail before anything is written.
  EXPECT_FALSE(zub::WriteFileDurably(dir / "none/record", "x", 0600));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(zub::WriteFileDurably("record", "x", 0600));
  EXPECT_EQ(errno, EINVAL);
}

}  // namespace
