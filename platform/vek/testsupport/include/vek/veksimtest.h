// Test helper: one simulated cluster (a veksimd child process) in a private
// folder, with nodes whose roots lie in that folder. Every test that needs
// cluster services makes its own and lets the destructor stop it.
//
//   vektest::CSimCluster sim("clusA");
//   std::string root = sim.AddNode("n0");           // configured and joined
//   zubtest::ScopedEnv env("ZUB_ROOT", root.c_str()); // this process is on n0
//   sim.Ctl({"ADDRES", "R1", "type=pool"});
//
// Running programs and waiting are in zubtest/zubprocess.h.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "vekwire.h"
#include "zubtest/zubprocess.h"
#include "zubtest/zubtest.h"

namespace vektest {

inline std::string BinDir() { return zubtest::BuildDir() + "/bin"; }

// Installs the handler definitions of the admin files under the node's root
// (`vekctl install-admin`); call it in ASSERT_NO_FATAL_FAILURE.
inline void InstallAdmin(const std::string& root) {
  zubtest::XRun install =
      zubtest::RunProgram({BinDir() + "/vekctl", "install-admin"}, {"ZUB_ROOT=" + root});
  ASSERT_EQ(install.status, 0) << install.err;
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
    pid_ = zubtest::StartProgram(args, {}, log_);
    // Until it answers or has ended; the bound only stops a hang (a
    // sanitized start on a loaded machine may take many seconds).
    bool ended = false;
    bool up = pid_ > 0 && zubtest::WaitFor([this, &ended] {
      int fd = vekwire::ConnectUnix(socket_);
      if (fd >= 0) close(fd);
      ended = fd < 0 && waitpid(pid_, nullptr, WNOHANG) == pid_;
      return fd >= 0 || ended;
    }, 120000) && !ended;
    if (ended) pid_ = -1;
    if (!up) ADD_FAILURE() << "veksimd did not start:\n" << Log();
  }

  ~CSimCluster() {
    vekwire::Reply r;
    vekwire::Transact(socket_, {"STOP"}, &r, 5000);
    if (pid_ > 0 && zubtest::WaitExit(pid_, 5000) == -2) zubtest::StopProgram(pid_, 5000, SIGKILL);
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

  std::string Log() const { return zubtest::ReadFile(log_); }

 private:
  zubtest::TempDir dir_;
  std::string socket_, log_;
  pid_t pid_ = -1;
};

}  // namespace vektest
