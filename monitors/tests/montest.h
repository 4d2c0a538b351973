// Helpers of the monitors' tests: the programs, their pid files, and
// processes that are not the test's children.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "zubtest/zubprocess.h"
#include "zubtest/zubtest.h"

namespace montest {

inline std::string Program(const std::string& name) { return zubtest::BuildDir() + "/bin/" + name; }

inline std::string PidFile(const std::string& root, const std::string& name) {
  return root + "/var/run/" + name + ".pid";
}

inline void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A monitor started in the background is nobody's child here: it has ended
// when it is gone or a zombie.
inline bool Gone(pid_t pid) {
  waitpid(pid, nullptr, WNOHANG);
  if (kill(pid, 0) != 0) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  size_t close = text.rfind(')');
  return close == std::string::npos || (close + 2 < text.size() && text[close + 2] == 'Z');
}

// The pid of a background monitor from its pid file, 0 when there is none.
inline pid_t PidOf(const std::string& root, const std::string& name) {
  return static_cast<pid_t>(std::atoi(zubtest::ReadFile(PidFile(root, name)).c_str()));
}

}  // namespace montest
