// One open of a control file.
//
// Writes are collected until the writer turns to reading (a read after the
// writes) or closes the file; then the write function is called once with the
// whole request, so a request that the writer's buffering split into several
// write calls still arrives in one piece. The handler's offset argument is
// therefore always 0. The reply lands in this open's own result and is served
// by its reads; it also becomes the file's last reply, which later opens that
// read without writing are served.
//
// A request that failed on the way in (too large, no memory) never reaches
// the handler: the rest of its writes fail the same way, and the open's
// reply is empty until its next request.
//
// A read-only control file calls its read function at the first read of an
// open; a command file whose read function asks for the cookie calls it at the
// first read after each request, with the same result the write filled.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <mutex>
#include <string>

#include "afsdefinition.h"
#include "afshandlers.h"
#include "afsreplystore.h"
#include "afsresultbuffer.h"

namespace afs {

// Whether a definition may be honoured: it makes this process load a library
// and run it, so nobody but root and the user this process runs as may have
// been able to write it. The file is owned by one of them and nobody else can
// write it (group write counts only for root's or this process's group), or
// nobody else can even enter its folder; the folder is owned by one of them
// and nobody else can write it (so the file cannot be swapped).
bool AfsTrustedDefinition(const struct stat& folder, const struct stat& file);

// Looks at an open file of the store, `fd`, that lies in the folder `dirFd`:
// true when it is a control file, that is a regular file small enough,
// trusted as above, and holding a definition document. `st` receives the
// file's status.
bool AfsInspectFile(int dirFd, int fd, CAfsDefinition* def, struct stat* st);

class CAfsControlSession {
 public:
  CAfsControlSession(const CAfsDefinition& def, const XAFSFILEKEY& key, CAfsReplyStore* replies,
                     const std::string& name);

  // Resolves the functions this open needs; 0, or -EIO with the reason in
  // `error`.
  int Open(bool forReading, bool forWriting, std::string* error);

  // Adds bytes to the pending request; -EPERM on a read-only control file,
  // -EFBIG beyond kMaxRequest (and for the rest of that request).
  ssize_t Write(const char* data, size_t len);
  // Serves the reply from `offset`, calling the handlers first as described
  // above; -EIO when the handler's reply was beyond kMaxReply.
  ssize_t Read(char* buf, size_t size, off_t offset);
  // Hands a pending request to the write function. Returns the function's
  // result (0 when nothing was pending), or the error that failed the
  // request.
  int Flush();

  bool IsCommand() const { return m_def.IsCommand(); }

  static constexpr size_t kMaxRequest = 16 * 1024 * 1024;
  // What one reply may hold: the last reply of each file stays in memory.
  static constexpr size_t kMaxReply = 16 * 1024 * 1024;

 private:
  int DispatchLocked();
  int CallReadLocked();
  int EndRequestLocked();
  void TakeReplyLocked(const char* symbol);

  std::mutex m_mutex;
  CAfsDefinition m_def;
  XAFSFILEKEY m_key;
  CAfsReplyStore* m_replies;
  std::string m_name;
  AfsWriteFunction m_write = nullptr;
  AfsReadFunction m_read = nullptr;
  std::string m_pending;
  bool m_hasPending = false;
  int m_requestError = 0;  // the request being written failed (-errno)
  bool m_readCalled = false;
  bool m_replyTooLarge = false;
  XAFSREPLY m_reply;
  CAfsResultBuffer m_result;
};

}  // namespace afs
