// Records written through a temporary file beside them: the mode whatever
// the umask, a link at the temporary name, a disk that fills up, two writers
// of one record at once.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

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

// The names in a folder, "." and ".." left out.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* e = readdir(dir))
      if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.push_back(e->d_name);
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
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
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"record"});
  }
}

// Links at the names a write could pick (the next ones of this process, and
// the old fixed name) are passed over, never written through nor removed.
TEST(DurableWrite, ALinkAtATemporaryNameIsNeverWrittenThrough) {
  zubtest::TempDir dir;
  const std::string record = dir / "record", victim = dir / "victim";
  zubtest::TempDir other;
  std::ofstream(victim) << "victim";
  // This process's writes so far: ctest runs each test in a process of its own.
  int writes = 0;
  for (const std::string& target : {victim, other / "absent"}) {
    SCOPED_TRACE(target);
    std::vector<std::string> links = {record + ".new"};
    for (int n = writes; n < writes + 32; ++n)
      links.push_back(record + ".new." + std::to_string(getpid()) + "." + std::to_string(n));
    for (const std::string& link : links) ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    ASSERT_TRUE(zub::WriteFileDurably(record, "new", 0600)) << strerror(errno);
    writes += 33;
    EXPECT_EQ(zubtest::ReadFile(record), "new");
    EXPECT_EQ(ModeOf(record), 0600u);
    EXPECT_EQ(zubtest::ReadFile(victim), "victim");
    EXPECT_FALSE(Exists(other / "absent"));
    for (const std::string& link : links) {
      char to[4096] = "";
      ASSERT_EQ(readlink(link.c_str(), to, sizeof to - 1), static_cast<ssize_t>(target.size())) << link;
      unlink(link.c_str());
    }
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"record", "victim"}));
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
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"record"});

  // A missing folder and a relative path fail before anything is written.
  EXPECT_FALSE(zub::WriteFileDurably(dir / "none/record", "x", 0600));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(zub::WriteFileDurably("record", "x", 0600));
  EXPECT_EQ(errno, EINVAL);
}

// One writer's version `n` of the record: its size differs from one version
// to the next, and every line names writer and version, so that a version
// cut short or mixed with another is told from a whole one.
std::string Version(char writer, int n) {
  std::string head = std::string(1, writer) + " " + std::to_string(n) + "\n";
  std::string text;
  for (int line = 0; line < 64 + n % 37; ++line) text += head;
  return text;
}

// Whether `text` is a whole version of one of the writers.
bool Whole(const std::string& text) {
  const size_t space = text.find(' ');
  if (text.size() < 4 || space != 1) return false;
  return Version(text[0], std::atoi(text.c_str() + 2)) == text;
}

// Two writers of one record, 1,000 versions each, as threads of one process
// and as two processes: every version a reader meets is whole, every write
// succeeds, the last one renamed stays, and no temporary file is left.
TEST(DurableWrite, TwoWritersOfOneRecordEachLeaveAWholeRecord) {
  constexpr int kVersions = 1000;
  for (bool processes : {false, true}) {
    SCOPED_TRACE(processes ? "processes" : "threads");
    zubtest::TempDir dir;
    const std::string record = dir / "record";
    ASSERT_TRUE(zub::WriteFileDurably(record, Version('a', 0), 0600));
    // A writer's count of failed writes.
    auto write = [&](char writer) {
      int failed = 0;
      for (int n = 0; n < kVersions; ++n) failed += zub::WriteFileDurably(record, Version(writer, n), 0600) ? 0 : 1;
      return failed;
    };
    std::atomic<int> failed{0};
    std::atomic<int> running{2};
    std::vector<std::thread> threads;
    std::vector<pid_t> children;
    for (char writer : {'a', 'b'}) {
      if (processes) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) _exit(write(writer) == 0 ? 0 : 1);
        children.push_back(child);
      } else {
        threads.emplace_back([&, writer] {
          failed += write(writer);
          --running;
        });
      }
    }
    // The reader meets versions until both writers have ended.
    int reads = 0, broken = 0;
    std::string example;
    auto ended = [&] {
      if (!processes) return running.load() == 0;
      for (pid_t& child : children) {
        int status = 0;
        if (child > 0 && waitpid(child, &status, WNOHANG) == child) {
          if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
          child = -1;
        }
      }
      return children[0] < 0 && children[1] < 0;
    };
    for (bool last = false; !last;) {
      last = ended();
      const std::string text = zubtest::ReadFile(record);
      ++reads;
      if (!Whole(text)) {
        if (broken++ == 0) example = text.substr(0, 64);
      }
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(broken, 0) << "of " << reads << " reads, e.g. '" << example << "'";
    const std::string final = zubtest::ReadFile(record);
    EXPECT_TRUE(final == Version('a', kVersions - 1) || final == Version('b', kVersions - 1));
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"record"});
  }
}

}  // namespace
