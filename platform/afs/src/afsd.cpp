// afsd: the administration file system of one node, mounted at "/admin" under
// the node's installation root ($ZUB_ROOT). The files live in the mount
// point's own directory, which the file system opens before it covers it, so
// they stay in place while it is not mounted (where afsctl serves them).
//
//   afsd [-f]     -f: stay in the foreground
//
// Without -f it returns once the file system is mounted and leaves a daemon
// behind, whose pid is in "/var/run/afsd.pid" under the root. SIGTERM, SIGINT
// or SIGHUP, or "fusermount3 -u <root>/admin", unmount it and end it.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "afsfs.h"
#include "afsmountpoint.h"
#include "afsstop.h"
#include "zub/zublog.h"
#include "zub/zubroot.h"

namespace {

int Usage(const char* why) {
  if (why) std::fprintf(stderr, "afsd: %s\n", why);
  std::fprintf(stderr, "usage: afsd [-f]\n"
                       "  mounts the administration file system at $ZUB_ROOT/admin\n"
                       "  -f  stay in the foreground\n");
  return 2;
}

bool g_bLogToStderr = false;

int Fail(const std::string& text) {
  std::fprintf(stderr, "afsd: %s\n", text.c_str());
  if (!g_bLogToStderr) ZUBLIB_Log(LOG_ERR, "afsd: %s", text.c_str());
  return 1;
}

// In the foreground the log lines (handlers' included) go to standard error,
// where whoever started afsd keeps them; a daemon logs to syslog.
void LogToStderr(int, const char* line, void*) {
  std::string text(line);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  text += '\n';
  if (write(STDERR_FILENO, text.data(), text.size()) < 0) {
    // nowhere left to report it
  }
}

// Creates the directories of a path (mode 0755); existing ones are fine.
bool MakeDirs(const std::string& path) {
  for (size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos != path.size() && path[pos] != '/') continue;
    std::string part = path.substr(0, pos);
    if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}

std::string PidFile() { return zub::RootPath("/var/run/afsd.pid"); }

// Written 0644 whatever the process's mask (afsd runs with none) and
// whatever mode an old file had.
void WritePidFile() {
  std::string file = PidFile();
  MakeDirs(file.substr(0, file.rfind('/')));
  int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0 || fchmod(fd, 0644) != 0) {
    ZUBLIB_Log(LOG_ERR, "afsd: cannot write %s: %s", file.c_str(), std::strerror(errno));
    if (fd >= 0) close(fd);
    return;
  }
  std::string text = std::to_string(static_cast<long>(getpid())) + "\n";
  if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
    ZUBLIB_Log(LOG_ERR, "afsd: cannot write %s: %s", file.c_str(), std::strerror(errno));
  close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  bool foreground = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "-f")) foreground = true;
    else if (!std::strcmp(argv[i], "-h") || !std::strcmp(argv[i], "--help")) return Usage(nullptr);
    else return Usage(("unknown argument: " + std::string(argv[i])).c_str());
  }

  if (foreground) {
    g_bLogToStderr = true;
    ZUBLIB_SetLogHook(LogToStderr, nullptr);
  }

  const std::string mountPoint = afs::AfsMountPoint();
  if (!MakeDirs(mountPoint)) return Fail("cannot create " + mountPoint + ": " + std::strerror(errno));
  switch (afs::AfsMountState(mountPoint)) {
    case afs::AFS_MOUNTED: return Fail(mountPoint + " is already mounted");
    case afs::AFS_STALE:
      return Fail(mountPoint + " holds a stale mount; remove it with: fusermount3 -u " + mountPoint);
    case afs::AFS_MISSING: return Fail(mountPoint + ": " + std::strerror(errno));
    case afs::AFS_NOT_MOUNTED: break;
  }

  // Modes of new files are the ones the kernel hands us, already masked by
  // the caller's umask.
  umask(0);
  afs::XAFSMOUNT state;
  state.storeFd = open(mountPoint.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (state.storeFd < 0) return Fail("cannot open " + mountPoint + ": " + std::strerror(errno));

  // The kernel keeps and checks owner, group and mode; other users reach
  // the files only when we run as root.
  std::string options = "fsname=afs,subtype=afs,default_permissions,auto_unmount";
  if (geteuid() == 0) options += ",allow_other";
  std::vector<std::string> words = {argv[0], "-o", options};
  std::vector<char*> args;
  for (auto& w : words) args.push_back(&w[0]);
  fuse_args fargs = FUSE_ARGS_INIT(static_cast<int>(args.size()), args.data());
  fuse* fs = fuse_new(&fargs, afs::AfsOperations(), sizeof(fuse_operations), &state);
  fuse_opt_free_args(&fargs);
  if (!fs) return Fail("cannot set up the file system");
  if (fuse_mount(fs, mountPoint.c_str()) != 0) {
    fuse_destroy(fs);
    return Fail("cannot mount " + mountPoint);
  }
  if (fuse_daemonize(foreground ? 1 : 0) != 0) {
    fuse_unmount(fs);
    fuse_destroy(fs);
    return Fail("cannot become a daemon");
  }
  // Only the stopper takes the stop signals (see afsstop.h); every thread
  // started from here on, the FUSE workers included, leaves them to it.
  // (Not earlier: the mount helper would inherit the mask.)
  afs::CAfsStopper::BlockStopSignals();
  // Handlers write to sockets and pipes; a peer that went away must not end
  // the file system.
  signal(SIGPIPE, SIG_IGN);
  WritePidFile();
  ZUBLIB_Log(LOG_INFO, "afsd: mounted %s", mountPoint.c_str());

  afs::CAfsStopper stopper;
  stopper.Start(fuse_get_session(fs), mountPoint, &state);
  // Handlers may block for long (a request that waits for a daemon), so
  // each request gets a thread of its own.
  fuse_loop_config* cfg = fuse_loop_cfg_create();
  fuse_loop_cfg_set_max_threads(cfg, 64);
  int rc = fuse_loop_mt(fs, cfg) < 0 ? 1 : 0;
  fuse_loop_cfg_destroy(cfg);
  stopper.LoopEnded();
  fuse_unmount(fs);
  fuse_destroy(fs);
  stopper.Join();
  close(state.storeFd);
  unlink(PidFile().c_str());
  ZUBLIB_Log(LOG_INFO, "afsd: unmounted %s", mountPoint.c_str());
  return rc;
}
