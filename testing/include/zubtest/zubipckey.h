// The daemon program file of a test's installation root. The local IPC keys
// its global semaphore set and segment by ftok() of that file, so every root
// whose daemon serves IPC needs a file of its own whose key no other test
// holds: MakeDaemonProgram finds one and claims it for this process tree.
//
//   ASSERT_TRUE(zubtest::MakeDaemonProgram(root));  // before the daemon starts
#pragma once

#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <grp.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace zubtest {

// The installed daemon program's path inside a root.
inline std::string DaemonProgramPath(const std::string& root) {
  return root + "/opt/tarvex/zub/sbin/zubd";
}

// Holds `name` for this process tree: an abstract socket name can be bound
// once, and is freed when the last process holding it ends. False when
// another process tree holds it.
inline bool ClaimName(const std::string& name) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  struct sockaddr_un addr;
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  int n = std::snprintf(addr.sun_path + 1, sizeof addr.sun_path - 1, "%s", name.c_str());
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr),
           static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n)) != 0) {
    close(fd);
    return false;
  }
  return true;  // kept open on purpose
}

// Holds the key for this process tree.
inline bool ClaimIpcKey(key_t key) {
  char name[32];
  std::snprintf(name, sizeof name, "zub-ipc-test-key-%08x", static_cast<unsigned>(key));
  return ClaimName(name);
}

// Creates the root's daemon program file (an empty file; the daemon itself
// may run from anywhere) so that its key is free and claimed by this process.
inline bool MakeDaemonProgram(const std::string& root) {
  std::string dir = root;
  for (const char* part : {"/opt", "/tarvex", "/zub", "/sbin"}) {
    dir += part;
    mkdir(dir.c_str(), 0755);
  }
  std::vector<std::string> spares;
  bool done = false;
  for (int i = 0; i < 64 && !done; ++i) {
    std::string path = dir + "/zubd." + std::to_string(i);
    int fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0755);
    if (fd < 0) continue;
    close(fd);
    key_t key = ftok(path.c_str(), 1);
    if (key != -1 && semget(key, 0, 0) == -1 && shmget(key, 0, 0) == -1 && ClaimIpcKey(key)) {
      done = rename(path.c_str(), DaemonProgramPath(root).c_str()) == 0;
    } else {
      spares.push_back(path);  // kept until the end, so its inode is not reused
    }
  }
  for (const auto& s : spares) unlink(s.c_str());
  return done;
}

// Removes the global set and segment of the root's key, should a daemon have
// left them.
inline void RemoveGlobalIpcObjects(const std::string& root) {
  key_t key = ftok(DaemonProgramPath(root).c_str(), 1);
  if (key == -1) return;
  int id = semget(key, 0, 0);
  if (id != -1) semctl(id, 0, IPC_RMID);
  id = shmget(key, 0, 0);
  if (id != -1) shmctl(id, IPC_RMID, nullptr);
}

// The settings document that names this process's group as the
// administrative group, which owns the daemon's global IPC objects (the
// built-in "zubgroup" need not exist). More settings may follow as
// "<name>value</name>" text.
inline std::string AdminGroupSettings(const std::string& more = "") {
  const struct group* g = getgrgid(getgid());
  return "<zubSettings><adminGroupName>" + std::string(g ? g->gr_name : "root") +
         "</adminGroupName>" + more + "</zubSettings>";
}

}  // namespace zubtest
