// Test helpers for the object manager: a throwaway certificate authority
// made with the openssl command, and a cimomd process on free ports with
// the test provider and a test user table.
#pragma once

#include <fcntl.h>
#include <openssl/evp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "zubtest/zubtest.h"

extern char** environ;

namespace cimomtest {

// Runs a program (argument vector, no shell); output goes to `log`.
inline int Run(const std::vector<std::string>& argv, const std::string& log, const std::string& input = "") {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  if (!input.empty()) posix_spawn_file_actions_addopen(&fa, 0, input.c_str(), O_RDONLY, 0);
  else posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid;
  int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
}

inline std::string Sha256Hex(const std::string& text) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(text.data(), text.size(), md, &len, EVP_sha256(), nullptr);
  std::string out;
  char b[3];
  for (unsigned i = 0; i < len; ++i) {
    snprintf(b, sizeof b, "%02x", md[i]);
    out += b;
  }
  return out;
}

// A CA and a server certificate for 127.0.0.1 and localhost, in `dir`.
struct Pki {
  std::string ca, cert, key;
};

inline Pki MakePki(const std::string& dir, const std::string& tag = "test") {
  Pki p{dir + "/" + tag + "-ca.pem", dir + "/" + tag + "-server.pem", dir + "/" + tag + "-server.key"};
  std::string caKey = dir + "/" + tag + "-ca.key", csr = dir + "/" + tag + "-server.csr";
  std::string ext = dir + "/" + tag + "-ext.cnf", log = dir + "/openssl.log";
  WriteFile(ext, "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
  std::vector<std::vector<std::string>> steps = {
      {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
       caKey, "-out", p.ca, "-days", "2", "-subj", "/CN=" + tag + " test CA"},
      {"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", p.key,
       "-out", csr, "-subj", "/CN=127.0.0.1"},
      {"openssl", "x509", "-req", "-in", csr, "-CA", p.ca, "-CAkey", caKey, "-CAcreateserial", "-out", p.cert, "-days",
       "2", "-extfile", ext},
  };
  for (const auto& s : steps)
    if (Run(s, log) != 0) throw std::runtime_error("openssl failed: " + ReadFile(log));
  return p;
}

// One cimomd with the test provider, HTTPS and HTTP on free ports, the test
// user "tester" with password "secret", who may open admin sessions, and
// "other" (password "other"), who may not. Its remembered logins lie in
// "logins" in `dir`.
class Cimomd {
 public:
  static constexpr const char* kUser = "tester";
  static constexpr const char* kPassword = "secret";

  // `extra` lines are appended to the configuration.
  Cimomd(const std::string& dir, const Pki& pki, const std::string& extra = "") : m_dir(dir) {
    std::string src = std::string(CIMOM_TEST_DIR) + "/provider";
    std::string lib = zubtest::BuildDir() + "/lib";
    WriteFile(dir + "/users", std::string(kUser) + " " + Sha256Hex(kPassword) + "\nother " + Sha256Hex("other") + "\n");
    std::ifstream reg(src + "/providers.reg");
    std::ofstream regOut(dir + "/providers.reg");
    std::string line;
    while (std::getline(reg, line)) {
      size_t pos = line.find("libcimomtestprovider.so");
      if (pos != std::string::npos) line.replace(pos, 0, lib + "/");
      regOut << line << "\n";
    }
    regOut.close();
    WriteFile(dir + "/cimomd.conf", "address = 127.0.0.1\nhttps_port = 0\nhttp_port = 0\n"
                                    "certificate = " + pki.cert + "\nprivate_key = " + pki.key +
                                        "\nregistration = providers.reg\nclass_file = " + src +
                                        "/test.mof\nport_file = ports\nauth = test-users\ntest_users = users\n"
                                        "admin_users = tester\nlogin_memory = logins\n" +
                                        extra);
    Start();
  }
  ~Cimomd() { Stop(); }

  void Start() {
    unlink((m_dir + "/ports").c_str());
    std::string bin = zubtest::BuildDir() + "/bin/cimomd";
    std::vector<std::string> argv = {bin, "-c", m_dir + "/cimomd.conf", "-v"};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(&a[0]);
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    std::string log = m_dir + "/cimomd.log";
    posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    int rc = posix_spawn(&m_pid, bin.c_str(), &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) throw std::runtime_error("cannot start cimomd");
    // Far bounds here and in Stop: a sanitized server beside a loaded
    // machine's other tests starts and ends in seconds.
    for (int i = 0; i < 2400; ++i) {
      std::string ports = ReadFile(m_dir + "/ports");
      if (!ports.empty()) {
        sscanf(ports.c_str(), "https=%d\nhttp=%d", &m_https, &m_http);
        return;
      }
      int status;
      if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = -1;
        throw std::runtime_error("cimomd ended at start: " + ReadFile(log));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    throw std::runtime_error("cimomd did not report its ports: " + ReadFile(log));
  }

  // Stops with SIGTERM; returns the exit status (-1 when it had to be killed).
  int Stop() {
    if (m_pid <= 0) return 0;
    kill(m_pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 1200; ++i) {
      if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(m_pid, SIGKILL);
    waitpid(m_pid, &status, 0);
    m_pid = -1;
    return -1;
  }

  std::string HttpsUrl() const { return "https://127.0.0.1:" + std::to_string(m_https); }
  std::string HttpUrl() const { return "http://127.0.0.1:" + std::to_string(m_http); }
  int HttpsPort() const { return m_https; }
  int HttpPort() const { return m_http; }
  pid_t Pid() const { return m_pid; }
  std::string Log() const { return ReadFile(m_dir + "/cimomd.log"); }

 private:
  std::string m_dir;
  pid_t m_pid = -1;
  int m_https = -1, m_http = -1;
};

}  // namespace cimomtest
