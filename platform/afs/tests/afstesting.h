// Helpers of the file system's tests: definition documents, reading and
// writing files whole. Programs are run with zubtest/zubprocess.h.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "zubtest/zubprocess.h"
#include "zubtest/zubtest.h"

namespace afstest {

inline std::string LibDir() { return zubtest::BuildDir() + "/tests/afslib"; }
inline std::string Bin(const std::string& name) { return zubtest::BuildDir() + "/bin/" + name; }
inline const char* kLib = "libafstesthandler.so";

// The three kinds of definition document, as the system writes them.
inline std::string CommandDefinition(const std::string& sym, const std::string& lib,
                                     const std::string& text) {
  return "<virtualIO><define/></virtualIO><transform><datastream name=\"command\"><function>"
         "<writefunc symtype=\"user\" symname=\"" + sym + "\" library=\"" + lib + "\">" + text +
         "</writefunc></function></datastream></transform>";
}
inline std::string CommandWithReadDefinition(const std::string& rsym, const std::string& rlib,
                                             const std::string& rtext, const std::string& wsym,
                                             const std::string& wlib, const std::string& wtext) {
  return "<virtualIO><define/></virtualIO><transform><datastream name=\"command\"><function>"
         "<readfunc cookie=\"yes\" symtype=\"user\" symname=\"" + rsym + "\" library=\"" + rlib +
         "\">" + rtext + "</readfunc><writefunc symtype=\"user\" symname=\"" + wsym +
         "\" library=\"" + wlib + "\">" + wtext +
         "</writefunc></function></datastream></transform>";
}
inline std::string ReadOnlyDefinition(const std::string& sym, const std::string& lib,
                                      const std::string& text) {
  return "<virtualIO><define/></virtualIO><transform><datastream><function>"
         "<readfunc symtype=\"user\" symname=\"" + sym + "\" library=\"" + lib + "\">" + text +
         "</readfunc></function></datastream></transform>";
}

// What the test handler replies to a request.
inline std::string WriteReply(const std::string& param, const std::string& data) {
  return "write plen=" + std::to_string(param.size()) + " param=[" + param + "] dlen=" +
         std::to_string(data.size()) + " data=[" + data + "] offset=0 nul=1 used=0\n";
}

// Writes a whole file in one write (mode for a new file).
inline bool PutFile(const std::string& path, const std::string& text, mode_t mode = 0660) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return false;
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return close(fd) == 0 && ok;
}

// Reads from the current position to the end in reads of `chunk` bytes.
inline std::string ReadRest(int fd, size_t chunk = 4096) {
  std::string out;
  std::vector<char> buf(chunk);
  for (;;) {
    ssize_t n = read(fd, buf.data(), buf.size());
    if (n <= 0) return out;
    out.append(buf.data(), static_cast<size_t>(n));
  }
}

inline std::string GetFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "<open failed: " + std::to_string(errno) + ">";
  std::string text = ReadRest(fd);
  close(fd);
  return text;
}

}  // namespace afstest
