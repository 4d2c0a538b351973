// A handler-definition document: the text that turns a file of the
// administration file system into a control file. It names the functions
// (and the libraries that hold them) that serve writes and reads of the file.
#pragma once

#include <cstddef>
#include <string>

namespace afs {

// One <readfunc> or <writefunc> element.
struct XAFSFUNCTION {
  bool present = false;
  std::string symbol;   // symname="..."
  std::string library;  // library="...", resolved like dlopen does
  std::string text;     // the element's content, handed to the function as its parameter
  bool cookie = false;  // cookie="yes": the read function sees the open file's own result
};

class CAfsDefinition {
 public:
  // Parses `len` bytes; true when they form a definition document. Anything
  // else (plain text, a truncated or malformed document) is not a definition
  // and the file stays a plain file.
  static bool Parse(const char* data, size_t len, CAfsDefinition* out);

  // A command file takes requests (it has a write function); a file with only
  // a read function is a read-only control file.
  bool IsCommand() const { return m_write.present; }
  const XAFSFUNCTION& Write() const { return m_write; }
  const XAFSFUNCTION& Read() const { return m_read; }

  // Definitions are small; larger files are never looked at.
  static constexpr size_t kMaxSize = 64 * 1024;

 private:
  XAFSFUNCTION m_write;
  XAFSFUNCTION m_read;
};

}  // namespace afs
