// Semaphores, segments, keys and pipes on private keys (no daemon).
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "transport_internal.h"
#include "zub/zuberror.h"
#include "zub/zubipctransport.h"
#include "zubtest/zubtest.h"

namespace {

using Clock = std::chrono::steady_clock;
// Seconds elapsed since t0, as a fraction, so the time bounds below can be checked against values
// such as 0.95 or 0.5.
double Since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// A fresh key with whatever the test makes under it removed afterwards.
class Key {
 public:
  // Any failure of ZUBIPC_UniqueKey is reported but not fatal; the key then stays 0.
  Key() { EXPECT_EQ(ZUBIPC_UniqueKey(&m_key), 0u); }
  // Both kinds of object are checked and removed, so a test may make a set, a segment or both
  // under the key and still leave nothing behind.
  ~Key() {
    if (ZUBIPC_IsSemaphoreSetCreated(m_key)) ZUBIPC_DeleteSemaphoreSet(m_key);
    if (ZUBIPC_IsSegmentCreated(m_key)) ZUBIPC_DeleteSegment(m_key);
  }
  // Converting implicitly lets a Key be passed straight to the ZUBIPC_ calls and to semget or
  // shmget.
  operator int32_t() const { return m_key; }

 private:
  int32_t m_key = 0;
};

TEST(Keys, UniqueKeyIsFreeNonZeroAndCarriesTheThread) {
  Key a;
  EXPECT_NE(int32_t{a}, 0);
  // The test expects the upper 16 bits of the key to be the low 16 bits of the calling thread's
  // id.
  EXPECT_EQ(static_cast<uint32_t>(int32_t{a}) >> 16, static_cast<uint32_t>(gettid()) & 0xFFFF);
  EXPECT_FALSE(ZUBIPC_IsSemaphoreSetCreated(a));
  EXPECT_FALSE(ZUBIPC_IsSegmentCreated(a));
  ASSERT_EQ(ZUBIPC_CreateSemaphoreSet(a, 1, 0), 0u);
  // A second key is asked for only after a set exists under the first, so the first is no longer
  // free and must not be handed out again.
  Key b;  // the first is taken now
  EXPECT_NE(int32_t{b}, int32_t{a});
  EXPECT_FALSE(ZUBIPC_IsSemaphoreSetCreated(b));
}

// Keys of the usual form are foreseeable; when they are taken, by a set or
// by a segment, the next candidates are not.
TEST(Keys, TakenUsualKeysAreSkippedAtOnce) {
  struct Squatter {
    std::vector<int> segments;
    ~Squatter() {
      for (int id : segments) shmctl(id, IPC_RMID, nullptr);
    }
  } squatter;
  const uint32_t thread = static_cast<uint32_t>(gettid()) << 16;
  const uint32_t now = static_cast<uint32_t>(time(nullptr));
  // Three seconds starting now cover the candidates for the whole time the five keys below are
  // asked for, even if the clock ticks into the next second.
  for (uint32_t second = now; second < now + 3; ++second)
    for (uint32_t micro = 0; micro < 64; ++micro) {
      // Each key is thread | ((second << 6) & 0xFFFF) | micro, with micro from 0 to 63 filling the
      // low 6 bits; 3 seconds times 64 gives 192 keys.
      int id = shmget(static_cast<key_t>(thread | ((second << 6) & 0xFFFF) | micro), 1,
                      IPC_CREAT | IPC_EXCL | 0600);
      if (id != -1) squatter.segments.push_back(id);
    }
  // 190 of the 192 leaves room for a few keys that were already taken by something else.
  ASSERT_GE(squatter.segments.size(), 190u);
  auto t0 = Clock::now();
  for (int i = 0; i < 5; ++i) {
    Key key;
    EXPECT_NE(int32_t{key}, 0);
    EXPECT_FALSE(ZUBIPC_IsSegmentCreated(key));
    ASSERT_EQ(ZUBIPC_CreateSemaphoreSet(key, 1, 0), 0u);
  }
  // Five keys found quickly despite about 190 squatted keys shows that taken keys are skipped
  // without waiting.
  EXPECT_LT(Since(t0), 0.5);
}

TEST(Semaphores, TimedWaitGives1029AndASignalEndsIt) {
  zubtest::LogCapture log;
  Key key;
  ASSERT_EQ(ZUBIPC_CreateSemaphoreSet(key, 1, 0), 0u);
  auto t0 = Clock::now();
  // A set made with value 0 is never raised here, so a one-second wait must run out.
  EXPECT_EQ(ZUBIPC_ResponseWait(key, 1), uint32_t{ERR_TIMEOUT});
  EXPECT_GE(Since(t0), 0.95);
  char text[80];
  std::snprintf(text, sizeof text, "Util(951.r862): Error testing semaphore : key=0x%x, sem=0",
                static_cast<int32_t>(key));
  EXPECT_TRUE(log.Contains(text));

  // After one raise, the next wait takes that count and returns at once.
  ASSERT_EQ(ZUBIPC_ResponseRaise(key), 0u);
  t0 = Clock::now();
  EXPECT_EQ(ZUBIPC_ResponseWait(key, 1), 0u);
  EXPECT_LT(Since(t0), 0.5);
}

TEST(Semaphores, RemovingTheSetWakesAnEndlessWaiter) {
  Key key;
  ASSERT_EQ(ZUBIPC_CreateSemaphoreSet(key, 1, 0), 0u);
  uint32_t result = 0;
  std::thread waiter([&] { result = ZUBIPC_ResponseWait(key, 0); });
  // The pause gives the waiter time to block before the set is removed.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  auto t0 = Clock::now();
  ASSERT_EQ(ZUBIPC_DeleteSemaphoreSet(key), 0u);
  waiter.join();
  EXPECT_LT(Since(t0), 1.0);
  EXPECT_EQ(result, uint32_t{ERR_UNKNOWN});  // EIDRM
}

TEST(Semaphores, SetsHoldTheirInitialValueAndAreExclusive) {
  Key key;
  ASSERT_EQ(ZUBIPC_CreateSemaphoreSet(key, 4, 2), 0u);
  // Creation is exclusive, so a second set under the same key is refused.
  EXPECT_EQ(ZUBIPC_CreateSemaphoreSet(key, 4, 2), uint32_t{ERR_ALREADY_EXISTS});
  int id = semget(key, 0, 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(semctl(id, i, GETVAL), 2) << i;
  struct semid_ds ds;
  ASSERT_EQ(zubipc::SetControl(id, IPC_STAT, &ds), 0);
  EXPECT_EQ(ds.sem_perm.mode & 0777, 0660u);
  // Semaphore 3 goes from 2 down to 1, and Verhogen brings it back to 2.
  EXPECT_EQ(ZUBIPC_Proberen(key, 3, 1), 0u);
  EXPECT_EQ(semctl(id, 3, GETVAL), 1);
  EXPECT_EQ(ZUBIPC_Verhogen(key, 3), 0u);
  EXPECT_EQ(semctl(id, 3, GETVAL), 2);
}

TEST(Segments, CopiesStayInsideTheSegment) {
  zubtest::LogCapture log;
  Key key;
  ASSERT_EQ(ZUBIPC_CreateSegment(key, 100), 0u);
  EXPECT_EQ(ZUBIPC_CreateSegment(key, 100), uint32_t{ERR_ALREADY_EXISTS});
  const char data[16] = "0123456789abcde";
  // 16 bytes at offset 84 end exactly at byte 100, the segment's size, so this is the largest
  // offset allowed.
  EXPECT_EQ(ZUBIPC_SharedMemoryWrite(key, sizeof data, data, 84), 0u);
  char back[16] = {};
  EXPECT_EQ(ZUBIPC_SharedMemoryRead(key, sizeof back, back, 84), 0u);
  EXPECT_EQ(std::memcmp(back, data, sizeof data), 0);

  // Ranges past the end are refused before anything is copied.
  EXPECT_NE(ZUBIPC_SharedMemoryRead(key, 16, back, 85), 0u);
  EXPECT_NE(ZUBIPC_SharedMemoryWrite(key, 16, data, 90), 0u);
  void* p = nullptr;
  // Attaching with 101 bytes asks for more than the segment has, and that failure is logged with
  // the key.
  EXPECT_NE(ZUBIPC_SegmentAttach(&p, key, 101), 0u);
  char text[80];
  std::snprintf(text, sizeof text, "Util(1388.r862): Error getting shared memory id : key=0x%x",
                static_cast<int32_t>(key));
  EXPECT_TRUE(log.Contains(text));
  EXPECT_EQ(ZUBIPC_SharedMemoryRead(key, 4, nullptr, 0), uint32_t{ERR_INVALID_PARAMETER});
  EXPECT_EQ(ZUBIPC_SegmentDetach(nullptr, key), uint32_t{ERR_INVALID_PARAMETER});
}

TEST(Segments, RecreateKeepsOwnerGroupAndMode) {
  Key key;
  ASSERT_EQ(ZUBIPC_CreateSegment(key, 16), 0u);
  int old = shmget(key, 0, 0);
  struct shmid_ds ds;
  ASSERT_EQ(shmctl(old, IPC_STAT, &ds), 0);
  ds.shm_perm.gid = 4242;
  ds.shm_perm.mode = 0640;
  ASSERT_EQ(shmctl(old, IPC_SET, &ds), 0);

  // The segment is replaced by a new one with a new id and the new size, while gid and mode carry
  // over from the old one.
  ASSERT_EQ(ZUBIPC_RecreateSegment(key, 5000), 0u);
  int now = shmget(key, 0, 0);
  EXPECT_NE(now, old);
  ASSERT_EQ(shmctl(now, IPC_STAT, &ds), 0);
  EXPECT_EQ(ds.shm_segsz, 5000u);
  EXPECT_EQ(ds.shm_perm.gid, 4242u);
  EXPECT_EQ(ds.shm_perm.mode & 0777, 0640u);
  // When key is -1, key + 1 would be 0, so 2 is used instead.
  EXPECT_NE(ZUBIPC_RecreateSegment(key + 1 == 0 ? 2 : key + 1, 10), 0u);  // none there
}

TEST(Buffer, EmptyBuffersAndSharedMemory) {
  Key key;
  ASSERT_EQ(ZUBIPC_CreateSegment(key, 32), 0u);
  CIpcBuffer buffer;
  // A zero-byte allocation leaves no data pointer; writing zero bytes succeeds, but reading zero
  // bytes is refused.
  EXPECT_EQ(buffer.Alloc(0), 0u);
  EXPECT_EQ(buffer.Data(), nullptr);
  EXPECT_EQ(buffer.WriteSharedMemory(key, 0), 0u);  // nothing to write
  EXPECT_EQ(buffer.ReadSharedMemory(key, 0), uint32_t{ERR_INVALID_PARAMETER});
  ASSERT_EQ(buffer.Alloc(16), 0u);
  std::memset(buffer.Data(), 'x', 16);
  EXPECT_EQ(buffer.WriteSharedMemory(key, 16), 0u);
  CIpcBuffer back;
  ASSERT_EQ(back.Alloc(16), 0u);
  EXPECT_EQ(back.ReadSharedMemory(key, 16), 0u);
  EXPECT_EQ(std::memcmp(back.Data(), buffer.Data(), 16), 0);
  buffer.Free();
  EXPECT_EQ(buffer.Length(), 0u);
}

TEST(Pipes, ReadsWholeMessagesWithinTheTimeOut) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  char buf[64] = {};
  auto t0 = Clock::now();
  // The pipe is empty, so after about one second the read gives up with ERR_NO_DATA.
  EXPECT_EQ(ZUBIPC_ReadPipe(fds[0], buf, 8, 1), uint32_t{ERR_NO_DATA});
  EXPECT_GE(Since(t0), 0.95);
  EXPECT_EQ(ZUBIPC_ReadPipe(fds[0], buf, 0, 1), 0u);

  // Arriving in pieces, each within the re-armed time-out.
  std::thread writer([&] {
    // 3 + 4 + 3 = 10 bytes, arriving 50 ms apart, are read as one whole message.
    for (const char* piece : {"abc", "defg", "hij"}) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ZUBIPC_WritePipe(fds[1], piece, std::strlen(piece));
    }
  });
  EXPECT_EQ(ZUBIPC_ReadPipe(fds[0], buf, 10, 1), 0u);
  writer.join();
  EXPECT_EQ(std::string(buf, 10), "abcdefghij");

  CIpcBuffer buffer;
  ASSERT_EQ(buffer.Alloc(4), 0u);
  std::memcpy(buffer.Data(), "wxyz", 4);
  EXPECT_EQ(buffer.WritePipe(fds[1]), 0u);
  close(fds[1]);
  // Only 4 of the 6 bytes asked for arrive before the writer is closed, so the read fails.
  EXPECT_EQ(ZUBIPC_ReadPipe(fds[0], buf, 6, 1), uint32_t{ERR_FILE_IO});  // 4 bytes, then the end
  close(fds[0]);
  // fds[1] is already closed, so the write fails.
  EXPECT_EQ(ZUBIPC_WritePipe(fds[1], "x", 1), uint32_t{ERR_FILE_IO});
}

}  // namespace
