#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "zub/zuberror.h"
#include "zub/zubproc.h"
#include "zubtest/zubtest.h"

// The identifier record as the shared records lay it out.
struct _XZUBGUID {
  uint32_t words[4];
};

namespace {

// The first draw of the generator in this process, taken before any test
// can have drawn: the load-time seed fixes it.
const unsigned int g_uFirstDraw = ZUBLIB_Random();

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& body) {
  unlink(path.c_str());
  std::ofstream(path, std::ios::binary) << body;
}

// A child process running `program` (a copy of sleep), killed and reaped at
// the end of the scope.
class Sleeper {
 public:
  explicit Sleeper(const std::string& program) {
    pid_ = fork();
    if (pid_ == 0) {
      execl(program.c_str(), program.c_str(), "30", static_cast<char*>(nullptr));
      _exit(127);
    }
    // Wait until the child runs the program, not the test binary any more.
    for (int i = 0; i < 500; ++i) {
      std::string cmd = ReadFile("/proc/" + std::to_string(pid_) + "/cmdline");
      if (cmd.compare(0, program.size(), program) == 0) break;
      usleep(10000);
    }
  }
  ~Sleeper() { Stop(); }
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

class ProcessFiles : public ::testing::Test {
 protected:
  ProcessFiles() {
    root_.MakeDirs("/var/run");
    root_.MakeDirs("/tmp");
  }
  std::string PidFile() const { return root_ / ZUBLIB_PID_FILE; }
  // A copy of sleep called zubd, as if installed in the system's sbin.
  std::string InstallFakeDaemon() {
    std::string sbin = root_.MakeDirs("/opt/tarvex/zub/sbin");
    std::string path = sbin + "/zubd";
    std::ofstream(path, std::ios::binary) << std::ifstream("/bin/sleep", std::ios::binary).rdbuf();
    chmod(path.c_str(), 0755);
    return path;
  }
  zubtest::TempRoot root_;
};

TEST_F(ProcessFiles, PidFileIsWrittenAndRemoved) {
  ASSERT_EQ(ZUBLIB_CreatePidFile(), 0);
  EXPECT_EQ(ReadFile(PidFile()), std::to_string(getpid()));
  struct stat st;
  ASSERT_EQ(stat(PidFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
  ASSERT_EQ(ZUBLIB_CreatePidFile(), 0);  // truncated, not appended
  EXPECT_EQ(ReadFile(PidFile()), std::to_string(getpid()));

  EXPECT_EQ(ZUBLIB_RemovePidFile(), 0);
  EXPECT_EQ(ZUBLIB_RemovePidFile(), -1);

  zubtest::TempRoot noRunDir;
  EXPECT_EQ(ZUBLIB_CreatePidFile(), ENOENT);
}

TEST_F(ProcessFiles, RunningCheckFindsOnlyTheDaemon) {
  Sleeper daemon(InstallFakeDaemon());
  ASSERT_GT(daemon.pid(), 0);
  zubtest::LogCapture log;

  // The daemon's pid, also with a line end or leading zeros that make the
  // text longer than five characters: the whole pid is read.
  for (const std::string& text : {std::to_string(daemon.pid()), std::to_string(daemon.pid()) + "\n",
                                  "0000000" + std::to_string(daemon.pid())}) {
    SCOPED_TRACE(text);
    WriteFile(PidFile(), text);
    EXPECT_EQ(ZUBLIB_CheckRunning(), daemon.pid());
  }

  // Another process (this test program, and a sleep by its own name).
  Sleeper other("/bin/sleep");
  for (pid_t pid : {getpid(), other.pid()}) {
    WriteFile(PidFile(), std::to_string(pid));
    EXPECT_EQ(ZUBLIB_CheckRunning(), -1);
  }
  // Texts that are no pid name no process, without a log line.
  for (const std::string& text : {std::string(), std::string("abc"), std::to_string(daemon.pid()) + "x",
                                  std::string("-1"), std::string("0"), std::string(" 1"),
                                  std::string("99999999999999999999"), std::string(100, '1')}) {
    SCOPED_TRACE(text);
    WriteFile(PidFile(), text);
    EXPECT_EQ(ZUBLIB_CheckRunning(), -1);
  }
  EXPECT_TRUE(log.lines().empty());

  // The daemon gone: its /proc entry cannot be read.
  const pid_t gone = daemon.pid();
  daemon.Stop();
  WriteFile(PidFile(), std::to_string(gone));
  EXPECT_EQ(ZUBLIB_CheckRunning(), -1);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].priority, LOG_ERR);
  EXPECT_EQ(log.lines()[0].text,
            "ZubLib(257.r862): Error reading process cmdline: No such file or directory");

  log.Clear();
  unlink(PidFile().c_str());
  EXPECT_EQ(ZUBLIB_CheckRunning(), -1);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].priority, LOG_ERR);
  EXPECT_EQ(log.lines()[0].text, "ZubLib(262.r862): Error opening pid file: No such file or directory");
}

TEST_F(ProcessFiles, TemporaryFilesLieUnderTheRoot) {
  char name[ZUBLIB_TEMP_PATH_MAX] = "dsml_t2";
  int fd = ZUBLIB_CreateTempFile(name);
  ASSERT_GE(fd, 0);
  const std::string prefix = root_ / "/tmp/.zubd_dsml_t2-";
  EXPECT_EQ(std::string(name).compare(0, prefix.size(), prefix), 0) << name;
  EXPECT_EQ(std::strlen(name), prefix.size() + 6);
  struct stat st;
  ASSERT_EQ(fstat(fd, &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(stat(name, &st), 0);
  close(fd);

  // A second file gets a name of its own.
  char other[ZUBLIB_TEMP_PATH_MAX] = "dsml_t2";
  fd = ZUBLIB_CreateTempFile(other);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_STRNE(name, other);

  // Failures leave the name as it was.
  std::string tooLong(4090, 'n');
  char longName[ZUBLIB_TEMP_PATH_MAX];
  std::strcpy(longName, tooLong.c_str());
  EXPECT_EQ(ZUBLIB_CreateTempFile(longName), -1);
  EXPECT_EQ(std::string(longName), tooLong);
  zubtest::TempRoot noTmp;
  char stem[ZUBLIB_TEMP_PATH_MAX] = "pexa_s";
  EXPECT_EQ(ZUBLIB_CreateTempFile(stem), -1);
  EXPECT_STREQ(stem, "pexa_s");
}

TEST(Guid, ValidityAndText) {
  struct Case {
    _XZUBGUID guid;
    bool valid;
    const char* text;
  } cases[] = {
      {{{1, 2, 3, 4}}, true, "00000001:00000002:00000003:00000004"},
      {{{1, 2, 3, 0}}, false, "00000001:00000002:00000003:00000000"},
      {{{0, 0, 0, 0}}, false, "00000000:00000000:00000000:00000000"},
      {{{0xdeadbeef, 0xFFFFFFFF, 0x10, 0xabc}}, true, "deadbeef:ffffffff:00000010:00000abc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ZUBLIB_IsGuidValid(&c.guid) != 0, c.valid);
    char buffer[ZUBLIB_GUID_STRING_SIZE];
    ASSERT_EQ(ZUBLIB_GuidToString(buffer, sizeof buffer, &c.guid), 0u);
    EXPECT_STREQ(buffer, c.text);
  }
  EXPECT_FALSE(ZUBLIB_IsGuidValid(nullptr));
  char buffer[64] = "unchanged";
  EXPECT_EQ(ZUBLIB_GuidToString(buffer, 35, &cases[0].guid), ERR_BUFFER_TOO_SMALL);
  EXPECT_STREQ(buffer, "unchanged");
  EXPECT_EQ(ZUBLIB_GuidToString(nullptr, 64, &cases[0].guid), ERR_INVALID_PARAMETER);
  EXPECT_EQ(ZUBLIB_GuidToString(buffer, 64, nullptr), ERR_INVALID_PARAMETER);
}

TEST(Random, FixedSequenceAfterTheLoadSeed) {
  // Reference values of the subtractive generator seeded with 161803398.
  const unsigned int expect[] = {0x293a7723, 0xc848b86a, 0xdd183873, 0x7c02709e, 0xd0825d6f,
                                 0xb6669c78};
  EXPECT_EQ(g_uFirstDraw, expect[0]);
  g_cxRng.Seed(161803398);
  for (unsigned int v : expect) EXPECT_EQ(ZUBLIB_Random(), v);
  g_cxRng.Seed(161803398);
  for (unsigned int v : {443u, 2u, 51u, 686u, 527u, 40u}) EXPECT_EQ(ZUBLIB_Random(1000), v);
  EXPECT_EQ(ZUBLIB_Random(0), 0u);

  // Init reseeds from the clock: the fixed sequence is gone.
  g_cxRng.Seed(161803398);
  EXPECT_EQ(ZUBLIB_Init(), 0u);
  EXPECT_EQ(g_cxRng.m_uNext, 0u);
  EXPECT_EQ(g_cxRng.m_uNextPrime, 31u);
  EXPECT_NE(ZUBLIB_Random(), expect[0]);
  EXPECT_EQ(ZUBLIB_Deinit(), 0u);
  EXPECT_EQ(ZUBLIB_DownGroup(), 1);
  EXPECT_EQ(ZUBLIB_DownUser(), 1);
}

}  // namespace
