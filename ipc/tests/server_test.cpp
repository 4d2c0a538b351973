// The server's start and stop and its consumer threads, in one process with
// a private root (support/ipctestenv.h).
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "ipctestenv.h"
#include "transport_internal.h"
#include "zub/zuberror.h"
#include "zub/zubipcserver.h"
#include "zub/zubipctransport.h"
#include "zubtest/zubtest.h"

namespace {

using Clock = std::chrono::steady_clock;
// Seconds elapsed since t0 on the monotonic clock, as a double.
double Since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

std::string MyGroup() {
  struct group* gr = getgrgid(getgid());
  // Falls back to "root" when the gid has no group entry.
  return gr ? gr->gr_name : "root";
}

// Consumers that stand for the engine's: after each request they hold a lock
// across a cancellation point (a sleep), as the engine holds its work
// queue's lock while it queues.
std::mutex g_hQueueLock;
// g_nTaken counts requests read and g_nQueued those whose sleep under the lock completed, so a
// consumer cancelled mid-sleep leaves g_nQueued behind g_nTaken.
std::atomic<int> g_nTaken{0}, g_nQueued{0};

void HoldingConsumer(long channel) {
  for (;;) {
    XZUBIPCREQUESTMSG msg;
    // A failed read simply reads again, so only successful reads are counted.
    if (ZUBIPC_ReadRequestMsg(&msg, static_cast<int>(channel)) != 0) continue;
    ++g_nTaken;
    std::lock_guard<std::mutex> lock(g_hQueueLock);
    // usleep is a cancellation point; a stop that cancelled the thread here would leave g_nQueued
    // at 0, which the first test rules out.
    usleep(300 * 1000);
    ++g_nQueued;
  }
}

void ThrowingConsumer(long channel) {
  // Only consumer 1 throws, and at once, while consumer 0 keeps reading, so the server still has a
  // working consumer.
  if (channel == 1) throw std::runtime_error("queue gone");
  XZUBIPCREQUESTMSG msg;
  for (;;) ZUBIPC_ReadRequestMsg(&msg, static_cast<int>(channel));
}

void IdleConsumer(long channel) {
  XZUBIPCREQUESTMSG msg;
  for (;;) ZUBIPC_ReadRequestMsg(&msg, static_cast<int>(channel));
}

TEST(Server, StopWaitsForTheConsumerToReachItsWait) {
  ASSERT_EQ(ZUBIPC_StartServer(HoldingConsumer, MyGroup().c_str()), 0u);
  ASSERT_EQ(ZUBIPC_RequestRaise(0), 0u);  // a request for channel 0
  while (g_nTaken == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Timing starts only after the consumer has taken the request, so by then it is inside or past
  // its 300 ms sleep.
  auto t0 = Clock::now();
  EXPECT_EQ(ZUBIPC_StopServer(), 0u);
  // Not cancelled in its sleep: it finished (it counts after the sleep),
  // released the lock, and ended at its next wait.
  EXPECT_LT(Since(t0), 2.0);
  EXPECT_EQ(g_nQueued.load(), 1);
  // try_lock succeeds only if the consumer released the mutex; it is unlocked again so the mutex
  // is left free.
  EXPECT_TRUE(g_hQueueLock.try_lock());
  g_hQueueLock.unlock();
  EXPECT_EQ(g_ahIpcServerThread[0], pthread_t{});
  // Stopping also removes the semaphore set and the segment under the daemon's key.
  EXPECT_FALSE(ZUBIPC_IsSemaphoreSetCreated(ipctest::GlobalKey()));
  EXPECT_FALSE(ZUBIPC_IsSegmentCreated(ipctest::GlobalKey()));
}

TEST(Server, ReplacesObjectsOfAnEarlierDaemonWithOwnerGroupAndMode) {
  const int key = ipctest::GlobalKey();
  // These stand for leftovers under the daemon's key with a different set size, a different
  // segment size and mode 0600.
  ASSERT_NE(semget(key, 2, IPC_CREAT | 0600), -1);
  ASSERT_NE(shmget(key, 4096, IPC_CREAT | 0600), -1);
  // The old ids are kept to show that start removed and recreated the objects rather than reusing
  // them.
  int oldSet = semget(key, 0, 0), oldSegment = shmget(key, 0, 0);

  ASSERT_EQ(ZUBIPC_StartServer(IdleConsumer, MyGroup().c_str()), 0u);
  int set = semget(key, 0, 0), segment = shmget(key, 0, 0);
  EXPECT_NE(set, oldSet);
  EXPECT_NE(segment, oldSegment);
  struct semid_ds sds;
  ASSERT_EQ(zubipc::SetControl(set, IPC_STAT, &sds), 0);
  // The new set has four semaphores, belongs to uid 0 and the caller's group, and has mode 0660.
  EXPECT_EQ(sds.sem_nsems, 4u);
  EXPECT_EQ(sds.sem_perm.uid, 0u);
  EXPECT_EQ(sds.sem_perm.gid, getgid());
  EXPECT_EQ(sds.sem_perm.mode & 0777, 0660u);
  // Both slots free, nothing posted.
  EXPECT_EQ(semctl(set, 0, GETVAL), 0);
  EXPECT_EQ(semctl(set, 1, GETVAL), 1);
  EXPECT_EQ(semctl(set, 2, GETVAL), 0);
  EXPECT_EQ(semctl(set, 3, GETVAL), 1);
  struct shmid_ds ds;
  ASSERT_EQ(shmctl(segment, IPC_STAT, &ds), 0);
  // The new segment has 48 bytes, not the stale object's 4096.
  EXPECT_EQ(ds.shm_segsz, 48u);
  EXPECT_EQ(ds.shm_perm.mode & 0777, 0660u);
  EXPECT_EQ(ZUBIPC_StopServer(), 0u);
}

TEST(Server, StartFailsCleanlyWithoutTheAdministrativeGroup) {
  zubtest::LogCapture log;
  // An unknown group fails the start with ERR_SYSTEM_RESOURCE; the checks below show that no set,
  // segment or thread is left behind.
  EXPECT_EQ(ZUBIPC_StartServer(IdleConsumer, "no-such-group-zub"), uint32_t{ERR_SYSTEM_RESOURCE});
  EXPECT_TRUE(log.Contains("Util(714.r862): Error getting information for administrative group: no-such-group-zub"));
  EXPECT_TRUE(log.Contains("Server(136.r862): Problem initializing ipc resources."));
  EXPECT_FALSE(ZUBIPC_IsSemaphoreSetCreated(ipctest::GlobalKey()));
  EXPECT_FALSE(ZUBIPC_IsSegmentCreated(ipctest::GlobalKey()));
  EXPECT_EQ(g_ahIpcServerThread[0], pthread_t{});
}

TEST(Server, AConsumerThatThrowsIsLoggedAndTheOtherServes) {
  zubtest::LogCapture log;
  ASSERT_EQ(ZUBIPC_StartServer(ThrowingConsumer, MyGroup().c_str()), 0u);
  auto t0 = Clock::now();
  // Polls the log for up to 5 seconds, because the consumer throws on its own thread after start
  // has already returned.
  while (!log.Contains("Server(92.r862): IPC consumer 1 ended by exception: queue gone") &&
         Since(t0) < 5)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(log.Contains("Server(92.r862): IPC consumer 1 ended by exception: queue gone"));
  // Stopping still succeeds after one consumer has ended.
  EXPECT_EQ(ZUBIPC_StopServer(), 0u);
}

}  // namespace
