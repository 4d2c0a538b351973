#include "afsstop.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstring>

#include "afsfs.h"
#include <fuse_lowlevel.h>
#include "zub/zublog.h"

namespace afs {
namespace {

// Wakes the loop's thread from its wait (the handler does nothing; the
// interrupted wait looks at the session again).
constexpr int kWakeSignal = SIGUSR2;

void Nothing(int) {}

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  return set;
}

size_t OpenCount(XAFSMOUNT* mount) {
  std::lock_guard<std::mutex> lock(mount->openMutex);
  return mount->open.size();
}

}  // namespace

void CAfsStopper::BlockStopSignals() {
  sigset_t set = StopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void CAfsStopper::Start(fuse_session* se, const std::string& mountPoint, XAFSMOUNT* mount) {
  m_se = se;
  m_mountPoint = mountPoint;
  m_mount = mount;
  m_loopThread = pthread_self();
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = Nothing;  // no SA_RESTART: the wait must end
  sigemptyset(&sa.sa_mask);
  sigaction(kWakeSignal, &sa, nullptr);
  m_thread = std::thread([this] { Run(); });
}

void CAfsStopper::Drain() {
  for (int round = 0; round < 1000; ++round) {
    uint64_t before = m_mount->releases.load();
    struct statx sx;
    // Forced: a look answered from the kernel's cache would not queue.
    statx(AT_FDCWD, m_mountPoint.c_str(), AT_STATX_FORCE_SYNC, STATX_TYPE, &sx);
    if (m_mount->releases.load() == before) return;
  }
}

bool CAfsStopper::ServeOn(std::unique_lock<std::mutex>& lock) {
  const auto deadline = std::chrono::steady_clock::now() + kGrace;
  for (;;) {
    lock.unlock();
    Drain();
    bool idle = OpenCount(m_mount) == 0;
    lock.lock();
    if (m_loopEnded) return false;
    if (idle) return true;
    if (m_cv.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() +
                                                     std::chrono::milliseconds(20))) ==
            std::cv_status::timeout &&
        std::chrono::steady_clock::now() >= deadline)
      return false;
  }
}

void CAfsStopper::Run() {
  try {
    sigset_t set = StopSignals();
    int sig = 0;
    while (sigwait(&set, &sig) != 0) {
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_loopEnded) return;  // the mount went away on its own
    ZUBLIB_Log(LOG_INFO, "afsd: stopping on signal %d", sig);
    if (!ServeOn(lock) && !m_loopEnded)
      ZUBLIB_Log(LOG_WARNING, "afsd: %zu files still open after %lld ms; stopping all the same",
                 OpenCount(m_mount), static_cast<long long>(kGrace.count()));
    if (!m_loopEnded) fuse_session_exit(m_se);
    // The loop's thread waits for a worker to end; a wake that comes just
    // before it waits is lost, so it is repeated until the loop is over.
    while (!m_loopEnded) {
      pthread_kill(m_loopThread, kWakeSignal);
      m_cv.wait_for(lock, std::chrono::milliseconds(50));
    }
  } catch (const std::exception& e) {
    ZUBLIB_Log(LOG_ERR, "afsd: stopping failed: %s", e.what());
  } catch (...) {
    ZUBLIB_Log(LOG_ERR, "afsd: stopping failed");
  }
}

void CAfsStopper::LoopEnded() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_loopEnded = true;
  }
  m_cv.notify_all();
}

void CAfsStopper::Join() {
  if (!m_thread.joinable()) return;
  // Still waiting for a signal when the mount went away on its own.
  pthread_kill(m_thread.native_handle(), SIGTERM);
  m_thread.join();
}

}  // namespace afs
