// A private directory server for tests: starts slapd with the system's schema
// and base tree in a fresh temporary folder on a free loopback port, hands out
// its address, administrator and names, installs the gateway into a test's
// installation root, and stops slapd when it goes. Should the test process be
// killed instead (ctest at a time limit), a watcher stops slapd and removes
// the folder (zubtest/zubreaper.h).
//
//   zubtest::TempRoot root;
//   zubdir::DirectoryServer dir;              // ASSERT_TRUE(dir.Running())
//   ASSERT_TRUE(dir.InstallGateway(root.path()));
//   ... CPipeDsmlConnection reads dir.Get("ZUBDIR_CLUSTER_DN") ...
//
// Link the CMake target zubdir_fixture. The names of the base tree are the
// ZUBDIR_* keys that platform/directory/zubdir-launch writes (see there).
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "zubtest/zubreaper.h"
#include "zubtest/zubtest.h"

extern char** environ;

namespace zubdir {

// Runs a program (an argument vector, no shell) with `input` on its standard
// input; returns its exit status, or -1 when it could not run or was killed.
inline int RunProgram(const std::vector<std::string>& args, const std::string& input = "",
                      std::string* output = nullptr) {
  zubtest::TempDir tmp("zubdir-run");
  std::string inPath = tmp / "stdin";
  {
    std::ofstream in(inPath, std::ios::binary);
    in << input;
  }
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return -1;
  }
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) != 0) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    out.append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (output) *output = out;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One attribute line of an LDIF record, the value base64-encoded: LDIF
// cannot carry a value that begins with '<' (an XML document) as it is.
inline std::string LdifValue(const std::string& attribute, const std::string& value) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out = attribute + ":: ";
  for (size_t i = 0; i < value.size(); i += 3) {
    uint32_t n = static_cast<uint32_t>(static_cast<unsigned char>(value[i])) << 16;
    if (i + 1 < value.size()) n |= static_cast<unsigned char>(value[i + 1]) << 8;
    if (i + 2 < value.size()) n |= static_cast<unsigned char>(value[i + 2]);
    out += kDigits[(n >> 18) & 63];
    out += kDigits[(n >> 12) & 63];
    out += i + 1 < value.size() ? kDigits[(n >> 6) & 63] : '=';
    out += i + 2 < value.size() ? kDigits[n & 63] : '=';
  }
  return out + "\n";
}

class DirectoryServer {
 public:
  explicit DirectoryServer(const std::string& cluster = "cluster")
      : dir_("zubdir"),
        reaper_({"/bin/sh", "-c", "\"$0\" stop --dir \"$1\"; rm -rf -- \"$1\"", ZUBDIR_LAUNCHER, dir_.path()},
                {}) {
    // slapd detaches from the launcher; as the subreaper this process gets it
    // back when it ends and reaps it, instead of leaving a zombie to a pid 1
    // that may never reap.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    if (!reaper_.Watching()) return;  // a server nobody would stop
    std::string out;
    if (RunProgram({ZUBDIR_LAUNCHER, "start", "--dir", dir_.path(), "--cluster", cluster}, "", &out) != 0)
      return;
    std::ifstream env(dir_ / "zubdir.env");
    std::string line;
    while (std::getline(env, line)) {
      size_t eq = line.find('=');
      if (eq == std::string::npos || line.size() < eq + 3) continue;
      // KEY='value'; the launcher's values hold no quotes.
      env_[line.substr(0, eq)] = line.substr(eq + 2, line.size() - eq - 3);
    }
    running_ = !env_.empty();
  }
  ~DirectoryServer() { Stop(); }
  DirectoryServer(const DirectoryServer&) = delete;
  DirectoryServer& operator=(const DirectoryServer&) = delete;

  bool Running() const { return running_; }
  // A ZUBDIR_* value ("" when unknown), e.g. Get("ZUBDIR_CLUSTER_DN").
  std::string Get(const std::string& key) const {
    auto it = env_.find(key);
    return it == env_.end() ? std::string() : it->second;
  }
  std::string Uri() const { return Get("ZUBDIR_URI"); }
  std::string AdminDN() const { return Get("ZUBDIR_ADMIN_DN"); }
  std::string AdminPassword() const { return Get("ZUBDIR_ADMIN_PASSWORD"); }
  const std::string& Folder() const { return dir_.path(); }

  // Installs the gateway and its configuration into the installation root
  // `root`, and the account-mapping library with its map. `gateway` names
  // another gateway program (kPythonGateway: the old one, for comparisons).
  // With ZUBDIR_CAPTURE set in the environment, every request document and
  // its response are kept in that folder as well.
  bool InstallGateway(const std::string& root, const std::string& gateway = ZUBDIR_GATEWAY) const {
    std::vector<std::string> args = {ZUBDIR_LAUNCHER, "install", "--dir", dir_.path(), "--root", root,
                                     "--lib-dir", ZUBDIR_LIB_DIR, "--gateway", gateway};
    const char* capture = getenv("ZUBDIR_CAPTURE");
    if (capture && *capture) {
      args.push_back("--capture");
      args.push_back(capture);
    }
    return running_ && RunProgram(args) == 0;
  }
  static constexpr const char* kPythonGateway = ZUBDIR_PY_GATEWAY;

  // Applies LDIF change records (ldapmodify) as the administrator.
  bool Apply(const std::string& ldif, std::string* output = nullptr) const {
    return running_ && RunProgram({"ldapmodify", "-x", "-H", Uri(), "-D", AdminDN(), "-y",
                                   dir_ / "admin.pw"},
                                  ldif, output) == 0;
  }

  // The entries of a search (ldapsearch as the administrator, LDIF without
  // line wrapping), "" when it fails.
  std::string Search(const std::string& base, const std::string& scope = "base",
                     const std::string& filter = "(objectClass=*)") const {
    std::string out;
    if (!running_ || RunProgram({"ldapsearch", "-LLL", "-o", "ldif-wrap=no", "-x", "-H", Uri(), "-D",
                                 AdminDN(), "-y", dir_ / "admin.pw", "-b", base, "-s", scope, filter},
                                "", &out) != 0)
      return "";
    return out;
  }

  // Also after a start that failed half-way: the launcher stops whatever
  // slapd this folder's pid file names.
  void Stop() {
    if (!stopped_) {
      RunProgram({ZUBDIR_LAUNCHER, "stop", "--dir", dir_.path()});
      pid_t pid = static_cast<pid_t>(atoi(Get("ZUBDIR_PID").c_str()));
      // Reap it when it is ours (ECHILD when not); never wait for long.
      for (int i = 0; pid > 0 && i < 1000 && waitpid(pid, nullptr, WNOHANG) == 0; ++i) usleep(10000);
    }
    stopped_ = true;
    running_ = false;
  }

 private:
  zubtest::TempDir dir_;
  zubtest::CReaper reaper_;  // let go after Stop, before the folder goes
  std::map<std::string, std::string> env_;
  bool running_ = false;
  bool stopped_ = false;
};

}  // namespace zubdir
