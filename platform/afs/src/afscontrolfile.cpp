#include "afscontrolfile.h"

#include <cxxabi.h>
#include <errno.h>
#include <unistd.h>

#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "zub/zublog.h"

namespace afs {
namespace {

bool TrustedOwner(uid_t uid) { return uid == 0 || uid == geteuid(); }
bool TrustedGroup(gid_t gid) { return gid == 0 || gid == getegid(); }

// Whether the permission bits `other` and `group` let someone besides root
// and this process's user in.
bool OthersMay(const struct stat& st, mode_t other, mode_t group) {
  return (st.st_mode & other) || ((st.st_mode & group) && !TrustedGroup(st.st_gid));
}

// Calls one of a session's handler functions: its result, or -1 after a
// throw. A throw and any result but 0 are logged.
template <class Call>
int CallLogged(const std::string& session, const XAFSFUNCTION& f, Call call) {
  int rc = -1;
  try {
    rc = call();
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (const std::exception& e) {
    ZUBLIB_Log(LOG_ERR, "afs: %s: %s threw: %s", session.c_str(), f.symbol.c_str(), e.what());
  } catch (...) {
    ZUBLIB_Log(LOG_ERR, "afs: %s: %s threw", session.c_str(), f.symbol.c_str());
  }
  if (rc != 0) ZUBLIB_Log(LOG_ERR, "afs: %s: %s returned %d", session.c_str(), f.symbol.c_str(), rc);
  return rc;
}

}  // namespace

bool AfsTrustedDefinition(const struct stat& folder, const struct stat& file) {
  if (!TrustedOwner(folder.st_uid) || OthersMay(folder, S_IWOTH, S_IWGRP)) return false;
  if (!TrustedOwner(file.st_uid)) return false;
  // Group write on a file in a folder that only we can enter (as control
  // files are registered: 0660 for the administrators' group, in a 0700
  // folder) lets nobody else at it.
  return !OthersMay(file, S_IWOTH, S_IWGRP) || !OthersMay(folder, S_IXOTH, S_IXGRP);
}

bool AfsInspectFile(int dirFd, int fd, CAfsDefinition* def, struct stat* st) {
  if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) return false;
  struct stat folder;
  if (fstat(dirFd, &folder) != 0 || !AfsTrustedDefinition(folder, *st)) return false;
  if (st->st_size <= 0 || static_cast<size_t>(st->st_size) > CAfsDefinition::kMaxSize) return false;
  std::vector<char> buf(static_cast<size_t>(st->st_size));
  size_t got = 0;
  while (got < buf.size()) {
    ssize_t n = pread(fd, buf.data() + got, buf.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  return CAfsDefinition::Parse(buf.data(), got, def);
}

CAfsControlSession::CAfsControlSession(const CAfsDefinition& def, const XAFSFILEKEY& key,
                                       CAfsReplyStore* replies, const std::string& name)
    : m_def(def), m_key(key), m_replies(replies), m_name(name) {
  // An open that reads without writing sees the reply that was last when it
  // opened, never one that another open completes later.
  if (m_def.IsCommand()) m_reply = m_replies->Get(m_key);
}

int CAfsControlSession::Open(bool forReading, bool forWriting, std::string* error) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (forWriting && m_def.Write().present) {
    m_write = reinterpret_cast<AfsWriteFunction>(
        AfsResolveFunction(m_def.Write().library, m_def.Write().symbol, error));
    if (!m_write) return -EIO;
  }
  if (forReading && m_def.Read().present) {
    m_read = reinterpret_cast<AfsReadFunction>(
        AfsResolveFunction(m_def.Read().library, m_def.Read().symbol, error));
    if (!m_read) return -EIO;
  }
  return 0;
}

ssize_t CAfsControlSession::Write(const char* data, size_t len) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_def.IsCommand()) return -EPERM;
  if (!m_write) return -EBADF;
  if (m_requestError) return m_requestError;
  int error = 0;
  if (len > kMaxRequest - m_pending.size()) {
    ZUBLIB_Log(LOG_ERR, "afs: %s: request beyond %zu bytes refused", m_name.c_str(), kMaxRequest);
    error = -EFBIG;
  } else {
    try {
      m_pending.append(data, len);
    } catch (const std::bad_alloc&) {
      error = -ENOMEM;
    }
  }
  if (error) {
    // What arrived of it must not pass for the whole request.
    m_requestError = error;
    m_pending.clear();
    m_pending.shrink_to_fit();
    m_hasPending = false;
    return error;
  }
  m_hasPending = true;
  return static_cast<ssize_t>(len);
}

void CAfsControlSession::TakeReplyLocked(const char* symbol) {
  uint64_t length = m_result.Length();
  m_replyTooLarge = length > kMaxReply;
  if (m_replyTooLarge) {
    ZUBLIB_Log(LOG_ERR, "afs: %s: %s replied %llu bytes, more than %zu; reply dropped",
               m_name.c_str(), symbol, static_cast<unsigned long long>(length), kMaxReply);
    m_reply.reset();
  } else {
    m_reply = length ? std::make_shared<const std::string>(m_result.Text()) : XAFSREPLY();
  }
}

int CAfsControlSession::DispatchLocked() {
  const XAFSFUNCTION& f = m_def.Write();
  m_result.Reset();
  m_hasPending = false;
  m_readCalled = false;
  const int rc = CallLogged(m_name, f, [&] {
    return m_write(static_cast<int>(f.text.size()), f.text.c_str(), static_cast<int>(m_pending.size()),
                   m_pending.c_str(), 0, m_result.Get());
  });
  m_pending.clear();
  m_pending.shrink_to_fit();
  TakeReplyLocked(f.symbol.c_str());
  m_replies->Put(m_key, m_reply);
  // A read function with the cookie goes on from this result.
  if (!(m_read && m_def.Read().cookie)) m_result.Trim();
  return rc;
}

int CAfsControlSession::CallReadLocked() {
  const XAFSFUNCTION& f = m_def.Read();
  // Without the cookie the read function starts from an empty result.
  if (!m_def.IsCommand() || !f.cookie) m_result.Reset();
  m_readCalled = true;
  const int rc =
      CallLogged(m_name, f, [&] { return m_read(static_cast<int>(f.text.size()), f.text.c_str(), m_result.Get()); });
  TakeReplyLocked(f.symbol.c_str());
  m_result.Trim();
  return rc;
}

int CAfsControlSession::EndRequestLocked() {
  if (m_requestError) {
    int error = m_requestError;
    m_requestError = 0;
    m_reply.reset();
    m_replyTooLarge = false;
    m_readCalled = true;  // nothing ran for a read function to follow
    return error;
  }
  return m_hasPending ? DispatchLocked() : 0;
}

ssize_t CAfsControlSession::Read(char* buf, size_t size, off_t offset) {
  std::lock_guard<std::mutex> lock(m_mutex);
  EndRequestLocked();
  if (m_read && !m_readCalled) CallReadLocked();
  if (offset < 0) return -EINVAL;
  if (m_replyTooLarge) return -EIO;
  if (!m_reply || static_cast<uint64_t>(offset) >= m_reply->size()) return 0;
  size_t n = std::min(size, m_reply->size() - static_cast<size_t>(offset));
  std::memcpy(buf, m_reply->data() + offset, n);
  return static_cast<ssize_t>(n);
}

int CAfsControlSession::Flush() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return EndRequestLocked();
}

}  // namespace afs
