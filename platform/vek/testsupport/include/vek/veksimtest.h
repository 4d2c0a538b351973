// Test helper: one simulated cluster (a veksimd child process) in a private
// folder, with nodes whose roots lie in that folder. Every test that needs
// cluster services makes its own and lets the destructor stop it.
//
//   vektest::CSimCluster sim("clusA");
//   std::string root = sim.AddNode("n0");           // configured and joined
//   zubtest::ScopedEnv env("ZUB_ROOT", root.c_str()); // this process is on n0
//   sim.Ctl({"ADDRES", "R1", "type=pool"});
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "vekwire.h"
#include "zubtest/zubtest.h"

namespace vektest {

inline std::string BinDir() { return zubtest::BuildDir() + "/bin"; }

// Polls `done` every 10 ms until it holds or `ms` pass.
inline bool WaitFor(const std::function<bool()>& done, int ms = 5000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

struct XRun {
  int status = -1;  // exit status, or -1 when it did not exit normally
  std::string out, err;
};

// Runs a program (no shell) with extra environment settings ("NAME=VALUE")
// and collects its exit status and output.
inline XRun RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
  zubtest::TempDir tmp("vekrun");
  std::string outPath = tmp / "out", errPath = tmp / "err";
  pid_t pid = fork();
  if (pid == 0) {
    FILE* o = freopen(outPath.c_str(), "w", stdout);
    FILE* e = freopen(errPath.c_str(), "w", stderr);
    (void)o;
    (void)e;
    for (const auto& kv : env) putenv(const_cast<char*>(kv.c_str()));
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  XRun r;
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
  auto slurp = [](const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  };
  r.out = slurp(outPath);
  r.err = slurp(errPath);
  return r;
}

class CSimCluster {
 public:
  explicit CSimCluster(const std::string& name = "clusA", int durationMs = 100,
                       const std::string& dn = "", const std::string& ip = "10.1.2.3")
      : dir_("veksim") {
    socket_ = dir_.path() + "/sim.sock";
    log_ = dir_.path() + "/veksimd.log";
    std::vector<std::string> args{BinDir() + "/veksimd", "--socket", socket_, "--name", name,
                                  "--ip", ip, "--duration", std::to_string(durationMs)};
    if (!dn.empty()) args.insert(args.end(), {"--dn", dn});
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlive a crashed test
      FILE* f = freopen(log_.c_str(), "w", stderr);
      (void)f;
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    bool up = WaitFor([this] {
      int fd = vekwire::ConnectUnix(socket_);
      if (fd >= 0) close(fd);
      return fd >= 0;
    });
    if (!up) ADD_FAILURE() << "veksimd did not start:\n" << Log();
  }

  ~CSimCluster() {
    vekwire::Reply r;
    vekwire::Transact(socket_, {"STOP"}, &r, 5000);
    // Gone once reaped here (pid) or elsewhere (-1).
    bool gone = WaitFor([this] { return waitpid(pid_, nullptr, WNOHANG) != 0; }, 5000);
    if (!gone) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (::testing::Test::HasFailure()) fprintf(stderr, "--- veksimd log ---\n%s", Log().c_str());
  }

  CSimCluster(const CSimCluster&) = delete;
  CSimCluster& operator=(const CSimCluster&) = delete;

  const std::string& socket() const { return socket_; }
  const std::string& dir() const { return dir_.path(); }
  pid_t pid() const { return pid_; }
  std::string Root(const std::string& node) const { return dir_.path() + "/" + node; }

  // Creates the node's root, configures the node and (by default) joins it.
  std::string AddNode(const std::string& name, bool join = true) {
    std::string root = Root(name);
    mkdir(root.c_str(), 0755);
    Must({"ADDNODE", name, root});
    if (join) Must({"JOIN", name});
    return root;
  }

  // One control request; the reply's code (-1 when the simulator is gone).
  int Ctl(const vekwire::Fields& request, vekwire::Reply* reply = nullptr) {
    vekwire::Reply r;
    int err = vekwire::Transact(socket_, request, reply ? reply : &r, 10000);
    return err ? -1 : (reply ? reply : &r)->code;
  }
  void Must(const vekwire::Fields& request) {
    vekwire::Reply r;
    int code = Ctl(request, &r);
    EXPECT_EQ(code, 0) << request[0] << ": " << (r.head.empty() ? "" : r.head[0]);
  }

  // Entries of the log (ENTRY seq kind node nodeName status detail output).
  std::vector<vekwire::Fields> Entries(const std::string& kind = "") {
    vekwire::Reply r;
    std::vector<vekwire::Fields> out;
    if (Ctl({"LOG"}, &r) != 0) return out;
    for (auto& f : r.data)
      if (f.size() == 8 && (kind.empty() || f[2] == kind)) out.push_back(f);
    return out;
  }

  std::string Log() const {
    std::ifstream in(log_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

 private:
  zubtest::TempDir dir_;
  std::string socket_, log_;
  pid_t pid_ = -1;
};

}  // namespace vektest
