// Ending afsd on a stop signal without leaving behind what clients opened.
//
// The kernel sends the release of a closed file or folder on its own time,
// after close() has returned, and drops whatever is still queued when the
// session ends. Ending the loop at the signal would so lose a release that
// is on its way, and with it the open folder (the FUSE library's handle and
// ours) or file; a client that is about to close (a directory listing that
// crossed the mount) would lose its release too. So the stop serves on for a
// moment first:
// - the queue is drained: a status look at the mount point of our own, which
//   the kernel queues behind every request already waiting, is answered only
//   once those have been taken up by a worker (and a worker finishes what it
//   took up before the loop ends). The kernel holds back releases beyond its
//   limit of background requests until earlier ones finish, so the look is
//   repeated while releases keep arriving;
// - while files or folders are still open, it waits for their release, up to
//   kGrace; what is still open then is freed when the session ends.
#pragma once

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

struct fuse_session;

namespace afs {

struct XAFSMOUNT;

class CAfsStopper {
 public:
  // Blocks SIGTERM, SIGINT and SIGHUP in the calling thread and so in every
  // thread started from it later: only the stopper takes them. Call before
  // any other thread exists.
  static void BlockStopSignals();

  // Waits on a thread of its own for a stop signal, then serves on as above,
  // ends the session and wakes the calling thread, which runs the session
  // loop.
  void Start(fuse_session* se, const std::string& mountPoint, XAFSMOUNT* mount);

  // After the loop has ended (by a signal or because the mount went away):
  // from here on the stopper leaves the session alone.
  void LoopEnded();
  // After the session is gone: ends the stopper's thread.
  void Join();

  static constexpr std::chrono::milliseconds kGrace{2000};

 private:
  void Run();
  void Drain();
  // True once nothing is open and the queue is drained, false at kGrace or
  // when the loop has ended.
  bool ServeOn(std::unique_lock<std::mutex>& lock);

  fuse_session* m_se = nullptr;
  std::string m_mountPoint;
  XAFSMOUNT* m_mount = nullptr;
  pthread_t m_loopThread{};
  std::thread m_thread;
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_loopEnded = false;
};

}  // namespace afs
