#include "monitorwork.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <new>
#include <thread>
#include <string>
#include <vector>

#include "affinternal.h"
#include "core/shutdownflag.h"
#include "zub/zuberror.h"
#include "zub/zublog.h"
#include "zub/zubrecordops.h"
#include "zub/zubroot.h"
#include "zub/zubspawn.h"
#include "zub/zubtrace.h"
#include "zubeng/workqueue.h"

extern char** environ;

std::list<CAfMonitorWork::XJob> CAfMonitorWork::g_cxOrderList;
CZubMutex CAfMonitorWork::g_cxWorkMutex;
CZubMutex CAfMonitorWork::g_cxRunMutex;
int32_t CAfMonitorWork::g_nCount = 0;

CAfMonitorWork::CAfMonitorWork(ETYPE t, _XZUBCLUSTER* c) : CWork(50), type(t), cluster(c), number(0) {
  g_cxWorkMutex.Lock();
  number = g_nCount++;
  try {
    g_cxOrderList.push_back({t, c, number});
  } catch (...) {
    g_cxWorkMutex.Unlock();
    throw;
  }
  g_cxWorkMutex.Unlock();
}

CAfMonitorWork::~CAfMonitorWork() {
  // An item destroyed unrun takes its job along, so it holds up no other.
  if (m_bHandedOver) return;
  _XZUBCLUSTER* unrun = nullptr;
  g_cxWorkMutex.Lock();
  for (auto it = g_cxOrderList.begin(); it != g_cxOrderList.end(); ++it) {
    if (it->number != number) continue;
    unrun = it->cluster;
    g_cxOrderList.erase(it);
    break;
  }
  g_cxWorkMutex.Unlock();
  if (unrun) ZUBLIB_FreeCluster(unrun, 1);
}

void CAfMonitorWork::Dump(void*) const {
  ZUBLIB_Log(LOG_INFO, "AfMonitorWork(141.r862): AF Monitor %s Work - Id: %d\n", type == START ? "Start" : "Stop",
             static_cast<int>(number));
  ZUBLIB_Log(LOG_INFO, "AfMonitorWork(142.r862): Priority: %d\n", static_cast<int>(priority));
}

uint32_t CAfMonitorWork::DoWork() {
  m_bHandedOver = true;
  cluster = nullptr;  // the listed job owns the copy
  if (!RunJobs() && g_nLogLevel.load() > 0)
    ZUBLIB_Log(LOG_DEBUG, "AfMonitorWork(95.r862): Waiting for work item's turn(number=%d,type=%d) : %p",
               static_cast<int>(number), static_cast<int>(type), static_cast<void*>(this));
  return ERR_SUCCESS;
}

void CAfMonitorWork::RunListed() {
  for (;;) {
    g_cxWorkMutex.Lock();
    if (g_cxOrderList.empty()) {
      g_cxWorkMutex.Unlock();
      break;
    }
    XJob job = g_cxOrderList.front();
    g_cxOrderList.pop_front();
    g_cxWorkMutex.Unlock();
    if (g_nLogLevel.load() > 0)
      ZUBLIB_Log(LOG_DEBUG, "AfMonitorWork(100.r862): Starting monitor work(number=%d,type=%d) : %p",
                 static_cast<int>(job.number), static_cast<int>(job.type), static_cast<void*>(job.cluster));
    if (job.type == STOP) ZubAff::StopMonitors(job.cluster);
    else ZubAff::StartMonitors(job.cluster);
    if (g_nLogLevel.load() > 0)
      ZUBLIB_Log(LOG_DEBUG, "AfMonitorWork(115.r862): Finished monitor work(number=%d,type=%d) : %p",
                 static_cast<int>(job.number), static_cast<int>(job.type), static_cast<void*>(job.cluster));
    ZUBLIB_FreeCluster(job.cluster, 1);
  }
}

bool CAfMonitorWork::RunJobs() {
  for (bool ran = false;; ran = true) {
    // Another thread that runs jobs looks at the list again after it lets
    // go of the run lock, so a job listed meanwhile is not left behind.
    if (pthread_mutex_trylock(g_cxRunMutex.Handle()) != 0) return ran;
    RunListed();
    g_cxRunMutex.Unlock();
    g_cxWorkMutex.Lock();
    bool more = !g_cxOrderList.empty();
    g_cxWorkMutex.Unlock();
    if (!more) return true;
  }
}

namespace ZubAff {

namespace {

const char kMonitorDir[] = "/opt/tarvex/zub/sbin/monitors/";

void Schedule(CAfMonitorWork::ETYPE type, const _XZUBCLUSTER* cluster) {
  if (!g_bAffEnabled.load() || !cluster) return;
  bool start = type == CAfMonitorWork::START;
  uint32_t eErr = ERR_SUCCESS;
  try {
    // Failover's record holds the peers last first; copied once more, they
    // reach the monitors in directory order.
    _XZUBCLUSTER* copy = ZUBLIB_AllocCluster();
    if (!copy) {
      eErr = ERR_NO_MEMORY;
    } else if ((eErr = ZUBLIB_CopyClusterStruct(copy, cluster)) != ERR_SUCCESS) {
      ZUBLIB_FreeCluster(copy, 1);
    } else {
      CAfMonitorWork* work = new CAfMonitorWork(type, copy);
      if (!g_cxWorkQueue.AddWork(work)) {
        work->Destroy(true);
        eErr = ERR_LOCK;
      }
    }
  } catch (std::exception& e) {
    ZUBLIB_Log(LOG_ERR, start ? "AffCommon(1919.r862): Caught an exception queueing work: %s"
                              : "AffCommon(2093.r862): Caught an exception queueing work: %s",
               e.what());
    eErr = ERR_NO_MEMORY;
  }
  ZUB_CHECK(start ? "AffCommon(1934.r862):" : "AffCommon(2108.r862):", ERR_SUCCESS == eErr);
}

// Runs the program with its arguments and waits: its exit status, or -1
// with errno set when it could not be run (or did not exit normally).
int Run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  zub::CCleanSpawnAttr attr;
  int rc = posix_spawn(&pid, argv[0], nullptr, attr.Get(), argv.data(), environ);
  if (rc != 0) {
    errno = rc;
    return -1;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  if (!WIFEXITED(status)) {
    errno = ECHILD;
    return -1;
  }
  return WEXITSTATUS(status);
}

std::string MonitorPath(const char* name) { return zub::RootPath(kMonitorDir) + name; }

// The monitor has ended: its pid file is gone or names no live process.
// The monitor removes the file when its loop ends.
bool MonitorEnded(const char* name) {
  const std::string path = zub::RootPath(std::string("/var/run/") + name + ".pid");
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno == ENOENT;
  char text[16] = {0};
  ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  long pid = n > 0 ? std::strtol(text, nullptr, 10) : 0;
  if (pid <= 0) return true;
  if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return true;
  // A monitor that ended but was not yet reaped by its parent.
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.compare(0, 6, "State:") == 0) return line.find('Z') != std::string::npos;
  return !status.is_open();
}

// Looks for the monitor's end every 100 ms for at most `seconds`: true once
// it has ended. A stop signals the monitor and the monitor ends at its next
// look at the stop flag, which is mostly at once.
bool WaitForMonitorEnd(const char* name, unsigned seconds) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    if (MonitorEnded(name)) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace

bool ValidMonitorName(const char* name) {
  if (!name || !name[0] || strchr(name, '/')) return false;
  return strcmp(name, ".") != 0 && strcmp(name, "..") != 0;
}

bool ShouldMonitorRun(const char* clusterName, const _XZUBMONITOR* m) {
  if (!clusterName || !m || (m->dwFlags & 0x3) != 0x3) return false;
  for (int i = 0; i < 4 && m->aszClusters[i][0]; ++i)
    if (strncasecmp(m->aszClusters[i], clusterName, 128) == 0) return true;
  return false;
}

std::vector<std::string> MonitorStartArgs(const _XZUBCLUSTER* cluster, const _XZUBMONITOR* m) {
  std::vector<std::string> args = {MonitorPath(m->szName), "-s", "-l" + std::to_string(m->dwLooksAlive),
                                   "-i" + std::to_string(m->dwIsAlive)};
  bool ownPassed = false;
  for (const _XZUBPEER* p = cluster->pPeers; p; p = p->pNext) {
    if (IsThisCluster(p->szName)) {
      // The own cluster once, by its name, whichever way the list names it.
      if (ownPassed) continue;
      ownPassed = true;
      std::string own = strcmp(p->szName, ".") == 0 ? std::string(cluster->szName) : std::string(p->szName);
      args.insert(args.end(), {"-c", own, "-u", p->szAddress});
    } else {
      args.insert(args.end(), {"-p", std::string(p->szName) + "," + p->szAddress});
    }
  }
  if (m->pszParams) args.insert(args.end(), {"-o", m->pszParams});
  return args;
}

void StartMonitors(const _XZUBCLUSTER* cluster) {
  if (g_MonitorsRunning.load() || !cluster) return;
  if (ZubEng::IsShutdownRequested()) return;  // a start queued behind the shutdown
  for (const _XZUBMONITOR* m = cluster->pMonitors; m; m = m->pNext) {
    if (!ShouldMonitorRun(cluster->szName, m)) {
      ZUBLIB_Log(LOG_INFO, "AffCommon(1958.r862): Skipping monitor: %s", m->szName);
      continue;
    }
    if (!ValidMonitorName(m->szName)) {
      ZUBLIB_Log(LOG_ERR, "AffCommon(1960.r862): Monitor name is not a file name: %s", m->szName);
      continue;
    }
    ZUBLIB_Log(LOG_INFO, "AffCommon(1962.r862): Starting monitor: %s", m->szName);
    std::vector<std::string> start = MonitorStartArgs(cluster, m);
    std::vector<std::string> stop = {MonitorPath(m->szName), "-x"};
    int status = -1;
    for (int attempt = 1; attempt <= 6; ++attempt) {
      errno = 0;
      status = Run(start);
      if (status == -1) {
        ZUBLIB_Log(LOG_ERR, "AffCommon(2010.r862): Problem starting monitor.");
        ZUBLIB_TranslateStdError(errno, "AffCommon(2011.r862):");
        break;
      }
      if (status != 114) break;
      // Left running by an earlier daemon: stop it and start again.
      errno = 0;
      if (Run(stop) == -1) {
        ZUBLIB_Log(LOG_ERR, "AffCommon(2033.r862): Problem unloading monitor.");
        ZUBLIB_TranslateStdError(errno, "AffCommon(2034.r862):");
      }
      if (attempt == 6) {
        ZUBLIB_Log(LOG_ERR, "AffCommon(2052.r862): Max retries reached trying to start monitor : %s", m->szName);
        break;
      }
      if (ZubEng::IsShutdownRequested()) break;
      WaitForMonitorEnd(m->szName, m->dwIsAlive / 5);
    }
    ZUBLIB_Log(LOG_INFO, "AffCommon(2055.r862): Status from monitor start : %s(%d)", strerror(status), status);
  }
  g_MonitorsRunning.store(1);
}

void StopMonitors(const _XZUBCLUSTER* cluster) {
  if (!g_MonitorsRunning.load()) {
    if (g_nLogLevel.load() > 0) ZUBLIB_Log(LOG_DEBUG, "AffCommon(2122.r862): Monitors not running.");
    return;
  }
  g_MonitorsRunning.store(0);
  if (!cluster) return;
  for (const _XZUBMONITOR* m = cluster->pMonitors; m; m = m->pNext) {
    if (!ShouldMonitorRun(cluster->szName, m) || !ValidMonitorName(m->szName)) continue;
    ZUBLIB_Log(LOG_INFO, "AffCommon(2134.r862): Stopping monitor: %s", m->szName);
    std::vector<std::string> stop = {MonitorPath(m->szName), "-x"};
    int status = -1;
    for (int attempt = 1; attempt <= 6; ++attempt) {
      errno = 0;
      status = Run(stop);
      if (status == -1) {
        ZUBLIB_Log(LOG_ERR, "AffCommon(2146.r862): Problem stopping monitor.");
        ZUBLIB_TranslateStdError(errno, "AffCommon(2147.r862):");
        break;
      }
      if (status != 0) break;
      // Signalled: its end is looked for within is-alive / 5 seconds before
      // it is signalled again. Stopping goes on through a shutdown: that is
      // when it matters most.
      if (WaitForMonitorEnd(m->szName, m->dwIsAlive / 5)) break;  // status 0: stopped
      if (attempt == 6) {
        ZUBLIB_Log(LOG_ERR, "AffCommon(2176.r862): Max retries reached trying to stop monitor : %s", m->szName);
        break;
      }
    }
    ZUBLIB_Log(LOG_INFO, "AffCommon(2179.r862): Status from monitor stop : %s(%d)", strerror(status), status);
  }
}

void StopMonitorsInTurn(const _XZUBCLUSTER* cluster) {
  // After a job that runs now and the jobs listed before this stop; the
  // list's lock is only taken for list operations, never around programs.
  CAfMonitorWork::g_cxRunMutex.Lock();
  CAfMonitorWork::RunListed();
  StopMonitors(cluster);
  CAfMonitorWork::g_cxRunMutex.Unlock();
}

void ScheduleStartMonitors(const _XZUBCLUSTER* cluster) { Schedule(CAfMonitorWork::START, cluster); }
void ScheduleStopMonitors(const _XZUBCLUSTER* cluster) { Schedule(CAfMonitorWork::STOP, cluster); }

}  // namespace ZubAff
