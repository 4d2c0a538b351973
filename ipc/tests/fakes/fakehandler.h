// The control folder as the fake handlers read it (see fakecontrol.h): the
// steering files, the pause and failure every handler takes, and the calls
// log.
#pragma once

#include <fcntl.h>
#include <stdint.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "fakecontrol.h"
#include "zub/zubroot.h"

namespace fakeipc {

inline std::string ControlPath(const std::string& name) {
  return zub::RootPath(std::string(kControlDir) + "/" + name);
}

// The number in the control file `name`; `fallback` without a readable one.
inline unsigned Number(const std::string& name, unsigned fallback) {
  FILE* f = std::fopen(ControlPath(name).c_str(), "r");
  if (!f) return fallback;
  unsigned v = fallback;
  if (std::fscanf(f, "%u", &v) != 1) v = fallback;
  std::fclose(f);
  return v;
}

// While "hold" exists; then the pause of "sleep.<id>" milliseconds, if any.
inline void Pause(int id) {
  while (access(ControlPath("hold").c_str(), F_OK) == 0) usleep(10 * 1000);
  if (unsigned ms = Number("sleep." + std::to_string(id), 0)) usleep(ms * 1000);
}

// After the pause: the status in "fail.<id>", or 0.
inline uint32_t Failure(int id) {
  Pause(id);
  return Number("fail." + std::to_string(id), 0);
}

inline void LogCall(const std::string& line) {
  int fd = open(ControlPath("calls.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  std::string text = line + "\n";
  (void)!write(fd, text.data(), text.size());
  close(fd);
}

inline const char* Show(const char* text) { return text ? text : "(null)"; }

}  // namespace fakeipc
