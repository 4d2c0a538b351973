// The OS layer: flags and module state, semaphores, the reader/writer lock,
// files, byte strings, random bytes and the trace log.
#include <gtest/gtest.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "secretstore/osa.h"
#include "secretstore/osacfg.h"
#include "zubtest/zubtest.h"

namespace {

using Clock = std::chrono::steady_clock;

// Returns an empty string when the file cannot be opened.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Skips every name starting with a dot, including . and .. and hidden files. The order is whatever
// readdir gives.
std::vector<std::string> Listing(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') names.push_back(e->d_name);
  closedir(d);
  return names;
}

// Writes the crypto configuration file of the root.
void WriteConfig(const zubtest::TempRoot& root,
                 const std::vector<std::pair<std::string, std::string>>& texts,
                 const std::vector<std::pair<std::string, int32_t>>& integers = {}) {
  root.MakeDirs("/etc/opt/tarvex");
  int fd = open((root / "/etc/opt/tarvex/tolq64.cfg").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                0644);
  for (const auto& t : texts)
    OSA_unxCfgWrite(fd, t.first.c_str(), 's', t.second.c_str(),
                    static_cast<int32_t>(t.second.size()));
  // Integers are stored as four big-endian bytes of type 'b'; for example, 1 becomes 00 00 00 01.
  for (const auto& i : integers) {
    uint8_t be[4] = {static_cast<uint8_t>(i.second >> 24), static_cast<uint8_t>(i.second >> 16),
                     static_cast<uint8_t>(i.second >> 8), static_cast<uint8_t>(i.second)};
    OSA_unxCfgWrite(fd, i.first.c_str(), 'b', be, 4);
  }
  close(fd);
}

}  // namespace

TEST(OsaTest, FlagsModuleAndClock) {
  volatile int32_t flag = 1;
  const int32_t zero = 0;
  // The flag is 1, so the call reports 1 and stores 0. The next call reports 0 because the flag is
  // already 0.
  EXPECT_EQ(1, OSA_test_and_set(&flag, &zero, 0));
  EXPECT_EQ(0, flag);
  EXPECT_EQ(0, OSA_test_and_set(&flag, &zero, 0));
  EXPECT_EQ(0, OSA_clear_set(&flag));
  EXPECT_EQ(1, flag);
  EXPECT_EQ(0, OSA_YieldExecution(1));
  EXPECT_EQ(0, OSA_YieldExecution(2));

  uint64_t handle = 0;
  // Deinitialising before any Initialize returns -2.
  EXPECT_EQ(-2, OSA_Deinitialize(&handle));
  EXPECT_EQ(0, OSA_Initialize(&handle));
  // With a null argument the call returns 1 while the module is initialised and 0 after
  // Deinitialize.
  EXPECT_EQ(1u, OSA_GetModuleHandle(nullptr));
  EXPECT_EQ(0u, OSA_GetModuleHandle(&handle));
  EXPECT_EQ(0, OSA_Deinitialize(&handle));
  EXPECT_EQ(0u, OSA_GetModuleHandle(nullptr));

  OSA_CONTEXT* context = nullptr;
  EXPECT_EQ(-2, OSA_CreateContext(5, nullptr));
  ASSERT_EQ(0, OSA_CreateContext(5, &context));
  EXPECT_EQ(OSA_CONTEXT_MARKER, context->marker);
  EXPECT_EQ(5u, context->id);
  EXPECT_EQ(0, OSA_DestroyContext(context));

  uint32_t seconds = 0, second = 0;
  uint32_t now = static_cast<uint32_t>(time(nullptr));
  uint32_t returned = OSA_GetSecMsec(&seconds, &second);
  EXPECT_EQ(returned, seconds);
  // The time is allowed a two-second window around the time() reading.
  EXPECT_LE(now, seconds);
  EXPECT_LE(seconds, now + 2);
  // Per this expectation, the second output is the seconds value multiplied by 10.
  EXPECT_EQ(seconds * 10u, second);
  EXPECT_LE(now, OSA_GetTODULong(nullptr));
}

TEST(OsaTest, SemaphoreCountsTimesOutAndReleasesOneWaiterPerPost) {
  OSA_SEMAPHORE s = reinterpret_cast<OSA_SEMAPHORE>(1);
  // These arguments are refused with -2, and the out handle is nulled, replacing the sentinel 1.
  EXPECT_EQ(-2, OSA_AllocSemaphore(0, 1, 0, 1, &s));
  EXPECT_EQ(nullptr, s);
  ASSERT_EQ(0, OSA_AllocSemaphore(0, 0, 0, 1, &s));
  EXPECT_EQ(0, OSA_WaitOnSemaphore(s, 100));
  auto start = Clock::now();
  // The second wait times out. 95 ms rather than 100 allows for timer granularity.
  EXPECT_EQ(ETIMEDOUT, OSA_WaitOnSemaphore(s, 100));
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(95));

  std::atomic<int> released{0};
  // Two waiters block on the empty semaphore. The one post below must release exactly one of them
  // and leave the count at 0.
  std::thread a([&] { if (OSA_WaitForeverOnSemaphore(s) == 0) ++released; });
  std::thread b([&] { if (OSA_WaitForeverOnSemaphore(s) == 0) ++released; });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(0, OSA_PostSemaphore(s));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(1, released.load());
  int32_t count = -1;
  EXPECT_EQ(0, OSA_QuerySemaphore(s, &count));
  EXPECT_EQ(0, count);
  // The second post releases the other waiter so both joins can finish.
  OSA_PostSemaphore(s);
  a.join();
  b.join();
  EXPECT_EQ(2, released.load());
  EXPECT_EQ(0, OSA_FreeSemaphore(&s));
  EXPECT_EQ(nullptr, s);
}

// The lock is taken by one thread and released by another, which the lock allows.
TEST(OsaTest, ReaderWriterLockLetsTheLastReaderReleaseForAll) {
  OSA_RWLOCK lock;
  ASSERT_EQ(0, OSA_rw_init(&lock));
  std::atomic<bool> writerIn{false};
  // Two readers on two threads; the one that took the exclusive part leaves
  // first, the other releases it.
  std::thread first([&] { OSA_rw_rdlock(&lock); });
  // The first read lock is taken on a thread that has already ended.
  first.join();
  EXPECT_EQ(0, OSA_rw_rdlock(&lock));  // readers share
  std::thread writer([&] {
    OSA_rw_wrlock(&lock);
    writerIn = true;
    OSA_rw_unlock(&lock);
  });
  // This unlock comes from a third thread. The writer still stays out because the main thread
  // holds a read lock.
  std::thread leave([&] { OSA_rw_unlock(&lock); });
  leave.join();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(writerIn.load()) << "a reader still holds the lock";
  // Releasing the last read lock lets the waiting writer in.
  EXPECT_EQ(0, OSA_rw_unlock(&lock));
  writer.join();
  EXPECT_TRUE(writerIn.load());

  EXPECT_EQ(0, OSA_rw_wrlock(&lock));
  // Downgrading the write lock to a read lock admits another reader, and each lock then needs its
  // own unlock.
  EXPECT_EQ(0, OSA_rw_wr2rdlock(&lock));
  EXPECT_EQ(0, OSA_rw_rdlock(&lock));  // another reader gets in
  EXPECT_EQ(0, OSA_rw_unlock(&lock));
  EXPECT_EQ(0, OSA_rw_unlock(&lock));
  EXPECT_EQ(0, OSA_rw_destroy(&lock));
}

TEST(OsaTest, FilesOpenReadWriteAndReplace) {
  zubtest::TempDir dir("osafiles");
  const std::string path = dir / "data";
  OSA_FILE f;
  // A missing file fails with -1 for both open and exist.
  EXPECT_EQ(-1, OSA_OpenFile(path.c_str(), 0, &f));
  EXPECT_EQ(-1, OSA_FileExist(path.c_str()));

  // Under umask 077, an ordinary create would give 0600, so the 0644 checked below shows the
  // create sets the mode itself.
  mode_t old = umask(077);  // new files get 0644 regardless
  ASSERT_EQ(0, OSA_CreateFile(path.c_str(), 0, &f));
  umask(old);
  struct stat st;
  ASSERT_EQ(0, stat(path.c_str(), &st));
  EXPECT_EQ(0644u, st.st_mode & 0777);
  uint32_t count = 0;
  // Writing "abcd" at offset 4 leaves bytes 0 to 3 as zeros. Reading from offset 3 then gives the
  // 5 bytes "\0abcd", and the file size is 8.
  EXPECT_EQ(0, OSA_WriteBytes(&f, 4, "abcd", 4, &count));
  EXPECT_EQ(4u, count);
  char buf[16] = {};
  EXPECT_EQ(0, OSA_ReadBytes(&f, 3, buf, sizeof buf, &count));
  EXPECT_EQ(5u, count);
  EXPECT_EQ(std::string("\0abcd", 5), std::string(buf, 5));
  EXPECT_EQ(0, OSA_CloseFile(&f));

  uint32_t size = 7;
  EXPECT_EQ(0, OSA_FileExist(path.c_str()));
  EXPECT_EQ(0, OSA_GetFileSize(path.c_str(), &size));
  EXPECT_EQ(8u, size);
  EXPECT_EQ(-1, OSA_GetFileSize((dir / "missing").c_str(), &size));
  // A failed size lookup also sets the size to 0.
  EXPECT_EQ(0u, size);

  // Whole files: a write replaces the old content and leaves nothing else
  // behind; reading gives it back in one buffer.
  std::string big(10000, 'x');
  big[9999] = 'y';
  ASSERT_EQ(0, OSA_WriteFile(path.c_str(), big.data(), static_cast<uint32_t>(big.size())));
  EXPECT_EQ(big, ReadAll(path));
  // Only "data" remains, so the whole-file write leaves no temporary file in the directory.
  EXPECT_EQ(std::vector<std::string>{"data"}, Listing(dir.path()));
  void* data = nullptr;
  ASSERT_EQ(0, OSA_ReadFile(path.c_str(), &data, &size));
  EXPECT_EQ(big, std::string(static_cast<char*>(data), size));
  free(data);
  EXPECT_EQ(-1, OSA_WriteFile((dir / "no/such/folder").c_str(), "a", 1));

  ASSERT_EQ(0, OSA_CopyFile((dir / "copy").c_str(), path.c_str()));
  EXPECT_EQ(big, ReadAll(dir / "copy"));
  EXPECT_EQ(-1, OSA_CopyFile((dir / "copy2").c_str(), (dir / "missing").c_str()));

  ASSERT_EQ(0, OSA_Mkdir((dir / "sub").c_str()));
  ASSERT_EQ(0, stat((dir / "sub").c_str(), &st));
  // New directories get mode 0700.
  EXPECT_EQ(0700u, st.st_mode & 0777);
  EXPECT_EQ(0, OSA_DeleteFile((dir / "copy").c_str()));
  // Deleting a file that is already gone fails with -1.
  EXPECT_EQ(-1, OSA_DeleteFile((dir / "copy").c_str()));

  char out[8];
  EXPECT_EQ(0, OSA_ExpandPath("/a/b", out, sizeof out));
  EXPECT_STREQ("/a/b", out);
  // With an 8-byte buffer, the 10-character path is cut to 7 characters plus the terminator, and
  // the call reports -1.
  EXPECT_EQ(-1, OSA_ExpandPath("/a/b/c/d/e", out, sizeof out));
  EXPECT_STREQ("/a/b/c/", out) << "cut short, but terminated";
}

TEST(OsaTest, ByteStringsTable) {
  struct Case {
    const char* a;
    const char* b;
    size_t n;
    int sign;
  } cases[] = {
      {"abc", "abd", 3, -1}, {"abc", "abd", 2, 0}, {"abd", "abc", 3, 1},
      {"\xff", "\x01", 1, 1},  // unsigned bytes
      {"abc", "xyz", 0, 0},
  };
  // Each result is reduced to -1, 0 or 1. The 0xff vs 0x01 case shows bytes compare as unsigned,
  // and a length of 0 compares equal.
  for (const Case& c : cases) {
    int r = OSA_memcmp(c.a, c.b, c.n);
    EXPECT_EQ(c.sign, (r > 0) - (r < 0)) << c.a << " " << c.b << " " << c.n;
  }
  const char* same = "abc";
  EXPECT_EQ(0, OSA_memcmp(same, same, 3));
  EXPECT_EQ(same + 1, OSA_memchr(same, 'b', 3));
  // 'c' sits at index 2, outside the first 2 bytes searched.
  EXPECT_EQ(nullptr, OSA_memchr(same, 'c', 2));

  const uint16_t two[] = {0x41, 0x42, 0};
  const uint16_t none[] = {0};
  // Size counts bytes including the terminator: two units plus the terminator is 3 × 2 = 6. Length
  // counts units without it. A null string gives 0 for both.
  EXPECT_EQ(6u, OSA_UnicodeSize(two));
  EXPECT_EQ(2u, OSA_UnicodeLength(two));
  EXPECT_EQ(2u, OSA_UnicodeSize(none));
  EXPECT_EQ(0u, OSA_UnicodeSize(nullptr));
  EXPECT_EQ(0u, OSA_UnicodeLength(nullptr));
}

TEST(OsaTest, RandomBytesDiffer) {
  uint8_t a[32] = {}, b[32] = {};
  ASSERT_EQ(0, OSA_GetRandom(a, sizeof a));
  ASSERT_EQ(0, OSA_GetRandom(b, sizeof b));
  // Two 32-byte draws are expected to differ; an equal pair is practically impossible.
  EXPECT_NE(0, std::memcmp(a, b, sizeof a));
  // A null buffer or a zero length still returns 0.
  EXPECT_EQ(0, OSA_GetRandom(nullptr, 8));
  EXPECT_EQ(0, OSA_GetRandom(a, 0));
}

TEST(OsaTest, TraceLogWritesOnlyWhileSwitchedOn) {
  zubtest::TempRoot root;
  const std::string trace = root / "/trace.log";
  WriteConfig(root, {{"TraceFile", trace}}, {{"Trace", 1}});
  { std::ofstream touch(trace); }

  // This identity with a second argument of 1 is refused with -1.
  EXPECT_EQ(-1, OSA_openlog("X:", 1, 0));
  ASSERT_EQ(0, OSA_openlog("Unit:", 0, 0));
  EXPECT_EQ(1, OSA_TraceEnabled);
  EXPECT_EQ(trace, OSA_TraceFileName);
  EXPECT_EQ(0, OSA_syslog(0, "value %d %s %x%%\n", -5, "text", 255u));
  // A null format returns 0 and writes nothing, as the length check below confirms.
  EXPECT_EQ(0, OSA_syslog(0, nullptr));
  std::string written = ReadAll(trace);
  // "Thu Jan  1 00:00:00 1970 Unit:value -5 text ff%\n"
  ASSERT_EQ(24 + 1 + std::string("Unit:value -5 text ff%\n").size(), written.size()) << written;
  EXPECT_EQ(' ', written[24]);
  EXPECT_EQ("Unit:value -5 text ff%\n", written.substr(25));

  // A second opening leaves tracing off until the log is opened anew.
  EXPECT_EQ(0, OSA_openlog("Other:", 0, 0));
  EXPECT_EQ(0, OSA_syslog(0, "hidden\n"));
  // The file is unchanged after the hidden line.
  EXPECT_EQ(written, ReadAll(trace));
  EXPECT_EQ(0, OSA_closelog());
  EXPECT_EQ(0, OSA_closelog());
  // Two closes succeed and a third fails with -1.
  EXPECT_EQ(-1, OSA_closelog());
}

TEST(OsaTest, TraceFileIsNeverCreatedNorFollowedThroughALink) {
  zubtest::TempRoot root;
  const std::string trace = root / "/trace.log";
  const std::string target = root / "/elsewhere";
  WriteConfig(root, {{"TraceFile", trace}}, {{"Trace", 1}});
  // Never opened: the first line opens the log with its default ident.
  EXPECT_EQ(0, OSA_syslog(0, "first\n"));
  EXPECT_STREQ("OSA/TOLQ:", OSA_TraceIdent);
  // Logging to a missing trace file does not create it.
  EXPECT_NE(0, access(trace.c_str(), F_OK)) << "a missing trace file is skipped";

  { std::ofstream t(target); }
  // The trace file is now a link. Logging still returns 0, but nothing reaches the target.
  ASSERT_EQ(0, symlink(target.c_str(), trace.c_str()));
  EXPECT_EQ(0, OSA_syslog(0, "through a link\n"));
  EXPECT_EQ("", ReadAll(target));
}

TEST(OsaTest, TraceIsOffWithoutConfigurationAndFallsBackToItsDefaultFile) {
  zubtest::TempRoot root;
  // With no configuration, tracing is off and the file name falls back to tmp/tolq.log under the
  // root.
  ASSERT_EQ(0, OSA_openlog("U:", 0, 0));
  EXPECT_EQ(0, OSA_TraceEnabled);
  EXPECT_EQ(root / "/tmp/tolq.log", OSA_TraceFileName);
  EXPECT_EQ(0, OSA_syslog(0, "nothing\n"));
}
