#include "afscontrolfile.h"

#include <cxxabi.h>
#include <errno.h>
#include <unistd.h>

#include <cstring>
#include <exception>
#include <vector>

#include "zub/zublog.h"

namespace afs {

bool AfsInspectFile(int fd, CAfsDefinition* def, struct stat* st) {
  if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) return false;
  // Loading a library on the word of a file is only trusted from the users
  // who could load it into this process anyway.
  if (st->st_uid != 0 && st->st_uid != geteuid()) return false;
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
  if (len > kMaxRequest - m_pending.size()) return -EFBIG;
  m_pending.append(data, len);
  m_hasPending = true;
  return static_cast<ssize_t>(len);
}

int CAfsControlSession::DispatchLocked() {
  const XAFSFUNCTION& f = m_def.Write();
  m_result.Reset();
  m_hasPending = false;
  m_readCalled = false;
  int rc = -1;
  try {
    rc = m_write(static_cast<int>(f.text.size()), f.text.c_str(), static_cast<int>(m_pending.size()),
                 m_pending.c_str(), 0, m_result.Get());
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (const std::exception& e) {
    ZUBLIB_Log(LOG_ERR, "afs: %s: %s threw: %s", m_name.c_str(), f.symbol.c_str(), e.what());
  } catch (...) {
    ZUBLIB_Log(LOG_ERR, "afs: %s: %s threw", m_name.c_str(), f.symbol.c_str());
  }
  if (rc != 0) ZUBLIB_Log(LOG_ERR, "afs: %s: %s returned %d", m_name.c_str(), f.symbol.c_str(), rc);
  m_pending.clear();
  m_pending.shrink_to_fit();
  m_reply = m_result.Text();
  m_replies->Put(m_key, m_reply);
  return rc;
}

int CAfsControlSession::CallReadLocked() {
  const XAFSFUNCTION& f = m_def.Read();
  // Without the cookie the read function starts from an empty result.
  if (!m_def.IsCommand() || !f.cookie) m_result.Reset();
  m_readCalled = true;
  int rc = -1;
  try {
    rc = m_read(static_cast<int>(f.text.size()), f.text.c_str(), m_result.Get());
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (const std::exception& e) {
    ZUBLIB_Log(LOG_ERR, "afs: %s: %s threw: %s", m_name.c_str(), f.symbol.c_str(), e.what());
  } catch (...) {
    ZUBLIB_Log(LOG_ERR, "afs: %s: %s threw", m_name.c_str(), f.symbol.c_str());
  }
  if (rc != 0) ZUBLIB_Log(LOG_ERR, "afs: %s: %s returned %d", m_name.c_str(), f.symbol.c_str(), rc);
  m_reply = m_result.Text();
  return rc;
}

ssize_t CAfsControlSession::Read(char* buf, size_t size, off_t offset) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_hasPending) DispatchLocked();
  if (m_read && !m_readCalled) CallReadLocked();
  if (offset < 0) return -EINVAL;
  if (static_cast<uint64_t>(offset) >= m_reply.size()) return 0;
  size_t n = std::min(size, m_reply.size() - static_cast<size_t>(offset));
  std::memcpy(buf, m_reply.data() + offset, n);
  return static_cast<ssize_t>(n);
}

int CAfsControlSession::Flush() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_hasPending ? DispatchLocked() : 0;
}

}  // namespace afs
